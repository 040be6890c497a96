// Many recorders started at the same moment on one journal take turns: every one records.
#include <gtest/gtest.h>

#include "crowd_check.h"
#include "temporary_folder.h"

namespace recorder_program {

using testing_support::TemporaryFolder;
namespace {

TEST(ManyRecorders, ThirtyAtOnceAllRecordEachRowExactlyOnce) {
    const TemporaryFolder folder("ledgra-stress");
    ExpectACrowdToRecordEachRowOnce(folder.Path(), 30);
}

}  // namespace
}  // namespace recorder_program
