// The text form of journal lines: each line carries a checksum of its
// contents, so that a line torn by a crash or a power cut is recognised and
// ignored; fields are escaped so that any byte can stand in one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// The fields joined by blanks, each escaped: bytes outside '!'..'~' and '%'
// become "%XX", and every field begins with '=' so that an empty one shows.
std::string join_fields(const std::vector<std::string>& fields);
// The fields of a joined text; nothing when the text is not one.
std::optional<std::vector<std::string>> split_fields(std::string_view text);

// One line of the journal file: "\n" + checksum + " " + text + "\n". The
// leading line break keeps a line written after a torn one apart from it.
std::string sealed_line(std::string_view text);
// The texts of the sound lines of a journal file's bytes, in order; torn or
// damaged lines are left out.
std::vector<std::string> sound_lines(std::string_view bytes);

// A number as a field and back (exact for every double).
std::string number_field(double value);
std::optional<double> number_of(std::string_view field);

}  // namespace common
