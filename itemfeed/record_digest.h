// The record digest: a record map rendered as an expression text, followed by
// "X" for a deleted record or "N", and hashed with MD5.
//
// The rendering must stay exactly as the digest tables already present in a
// store's receive directory were computed:
//   {"PCOD"=>123, "PDESC"=>"CAFE  ", "PVLUVENDA"=>12.50, "PDATACAD"=>0d20240618,
//    "FDATAREF"=>t"2024-06-18 14:05", "ATIVO"=>.T., "OBS"=>""}
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/record_map.h"
#include "itemfeed/md5.h"
#include "xbase/value.h"

namespace itemfeed {

// One value as a literal of its type.
std::string render_value(const xbase::Value& value);
void append_value(std::string& out, const xbase::Value& value);
// A text literal: "..." / '...' / [...] by the quotes it holds, e"..." with
// escapes when it holds control bytes.
std::string render_text(std::string_view text);
void append_text(std::string& out, std::string_view text);
// A numeric field's text as its value renders, straight from the text: true
// when the text is a plain number of at most 15 digits (decimals included)
// with no more decimals than the field's; false, appending nothing,
// otherwise (the value is then rendered from the decoded number).
bool append_number_field(std::string& out, std::string_view field, int decimals);
// The whole map, entries in their order.
std::string render_record_map(const common::RecordMap& map);

// MD5 of the bytes as 32 lowercase hexadecimal characters.
std::string md5_hex(std::string_view bytes);

// The digest of a rendered record: MD5 of the text followed by "X"/"N".
std::string record_digest(std::string_view rendered, bool deleted);

// Digests of one record after another, through one MD5 context.
class RecordDigester {
 public:
  using Md5 = itemfeed::Md5::Digest;

  // The MD5 of the rendered record followed by "X"/"N".
  Md5 digest(std::string_view rendered, bool deleted);
  // As 32 lowercase hexadecimal characters, into `out`.
  static void hex(const Md5& md5, std::string& out);

 private:
  itemfeed::Md5 md5_;
};

}  // namespace itemfeed
