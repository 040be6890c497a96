#pragma once

#include <string>
#include <vector>

namespace ledgra_host {

// The recorder's value for an optional argument that has none.
inline constexpr const char* NoValueMark = "&_metka_no";

// Arguments 3 to 20 of one made-up but realistic test result for `journal`: the `index`-th
// (from 0) of a small class of students, with its score, grade, date and time. Indices past the
// class's size give further students whose names carry a number, so every result names its own
// student. A '*' in the topic stands for a double quote, as the recorder decodes it.
std::vector<std::string> SampleResult(int index, const std::string& journal);

// The student (argument 6) of a sample result.
std::string SampleStudent(int index);

}  // namespace ledgra_host
