#!/usr/bin/perl
# Leftmost-longest, non-overlapping replacement with one Perl regex.
#
#   replace.pl RULES.tsv INPUT OUTPUT
#
# RULES.tsv holds "search TAB replacement" lines (raw bytes).  All search
# strings form one alternation, longest first, so that at the leftmost match
# position the first alternative that matches is the longest one.  Perl
# builds its alternation trie only up to a limited size, so a large set is
# grouped by its leading bytes into nested alternations of at most
# $GROUP words.  The input is processed in large chunks, each cut where no
# match can cross: between two bytes that occur next to each other in no
# search string.  So no match is split at a chunk boundary.
use strict;
use warnings;

my $CHUNK = $ENV{TEV_PEER_CHUNK} // 1 << 24;
my $GROUP = $ENV{TEV_PERL_GROUP} // 200;

my ($rules, $input, $output) = @ARGV;
die "usage: replace.pl RULES.tsv INPUT OUTPUT\n" unless defined $output;

my %replacement;
open my $rf, '<:raw', $rules or die "$rules: $!\n";
while (my $line = <$rf>) {
    chomp $line;
    my ($search, $repl) = split /\t/, $line, 2;
    $replacement{$search} = $repl;
}
close $rf;
my @words = keys %replacement;
# Every two bytes that stand next to each other inside a search string.
my %inner_pair;
for my $w (@words) {
    $inner_pair{substr($w, $_, 2)} = 1 for 0 .. length($w) - 2;
}

# An alternation of @$list, each with its first $depth bytes dropped.
sub alternation {
    my ($list, $depth) = @_;
    if (@$list <= $GROUP) {
        my @tails = sort { length($b) <=> length($a) or $a cmp $b }
                    map { substr($_, $depth) } @$list;
        return join '|', map { quotemeta } @tails;
    }
    my (%by_byte, $ends_here);
    for (@$list) {
        if (length == $depth) { $ends_here = 1; next }
        push @{ $by_byte{substr($_, $depth, 1)} }, $_;
    }
    my @parts = map { quotemeta($_) . '(?:' . alternation($by_byte{$_}, $depth + 1) . ')' }
                sort keys %by_byte;
    push @parts, '' if $ends_here;    # the shortest: tried last
    return join '|', @parts;
}

my $pattern = alternation(\@words, 0);
my $re = qr/($pattern)/s;

open my $in, '<:raw', $input or die "$input: $!\n";
open my $out, '>:raw', $output or die "$output: $!\n";

# The largest offset k in the last part of $buf at which no match can cross
# (the bytes at k-1 and k are no inner pair), or 0 when there is none.
sub safe_cut {
    my ($buf) = @_;
    my $stop = length($$buf) > 1 << 20 ? length($$buf) - (1 << 20) : 1;
    for (my $k = length($$buf) - 1; $k >= $stop; $k--) {
        return $k unless exists $inner_pair{substr($$buf, $k - 1, 2)};
    }
    return 0;
}

my $buf = '';
my $want = $CHUNK;
while (1) {
    my $n = read($in, $buf, $want, length $buf);
    die "$input: $!\n" unless defined $n;
    my $cut = $n == 0 ? length($buf) : safe_cut(\$buf);
    if ($cut == 0) { next; }    # no cut found yet: read on
    my $head = substr($buf, 0, $cut, '');
    $head =~ s/$re/$replacement{$1}/g;
    print {$out} $head or die "$output: $!\n";
    last if $n == 0;
}
close $out or die "$output: $!\n";
