// The Failure a call throws, for tests of the ways a run ends.
#pragma once

#include <gtest/gtest.h>

#include "base/failure.h"

namespace tev::test {

// The Failure call throws; a test failure (and a quiet Failure with code
// -1) when it throws none.
template <class Call>
Failure FailureOf(Call&& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure;
  }
  ADD_FAILURE() << "no Failure thrown";
  return Failure::Quiet(-1);
}

}  // namespace tev::test
