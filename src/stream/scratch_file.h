// Scratch files: the stream's spill file and scratch output, as anonymous
// files in a directory (the current one for the stream).
//
// Where the file system has O_TMPFILE the file never has a name; elsewhere a
// fresh name is created exclusively (never through a link, never an existing
// file) and unlinked at once.  So no name of the user's is ever taken, no
// other process can open the file by name, two runs in one directory never
// meet, and the file vanishes with its last descriptor however the program
// ends.  Readable and writable by the user alone.
#pragma once

namespace tev {

// A new anonymous file in directory, open for reading and writing (close on
// exec); -1 with errno set when none can be created there.
int CreateScratchFile(const char* directory = ".");

// The fallback alone (a fresh name, created exclusively and unlinked at
// once), for file systems without O_TMPFILE.
int CreateUnlinkedFile(const char* directory);

}  // namespace tev
