// Entry names as Windows would store them: the components it reads as something other
// than what is written, and the fold under which two names are one file there.
#pragma once

#include <string>
#include <string_view>

namespace velmora::update {

// A component that Windows would not store as it is written: one that ends in a dot or a
// space (Windows drops them, so "." and ".." too), one holding ":" (an alternate data
// stream), or a device name, with or without an extension ("CON", "nul.txt", "COM1.log").
bool windows_reads_differently(std::string_view component);

// `name` (UTF-8) as NTFS compares names: every code point of the Basic Multilingual Plane
// upper-cased by Unicode's simple mapping (UnicodeData.txt, one code point to one), as the
// volume's upcase table does; code points beyond it, and bytes that are not UTF-8, stay.
// Two names are one file on Windows when their folds are equal.
std::string windows_name_fold(std::string_view name);

}  // namespace velmora::update
