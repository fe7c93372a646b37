/*
 * Compares an open table with its JSON manifest and returns the differences as text, an empty list
 * meaning none was found. The field definitions come first, then each record: manifest values are
 * turned into engine values, compared with a small tolerance for numbers, and both sides are
 * described when they differ. Record bytes can be compared as well. The fixture helpers find
 * tables and copy them to a folder where a test may change them.
 */
#include "manifest.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"
#include "xbase/inspect.h"
#include "xbase/record.h"

namespace testsupport {

std::string fixture(const std::string& relative) { return std::string(FIXTURES_DIR) + "/" + relative; }

// A name without a dot brings its companions: "items" copies items.dbf, then items.fpt and
// items.cdx where they exist. A name with an extension copies that one file, and with_index has no
// effect.
std::string copy_fixture_table(const std::string& dir, const std::string& name, const std::string& dest_dir,
                               bool with_index) {
  const bool has_ext = name.find('.') != std::string::npos;
  const std::string table = has_ext ? name : name + ".dbf";
  copy_file(fixture(dir + "/" + table), dest_dir + "/" + table);
  if (!has_ext) {
    for (const char* ext : {".fpt", ".cdx"}) {
      if (!with_index && std::string(ext) == ".cdx") continue;
      const std::string src = fixture(dir + "/" + name + ext);
      if (std::filesystem::exists(src)) copy_file(src, dest_dir + "/" + name + ext);
    }
  }
  return dest_dir + "/" + table;
}

// The field type, not the JSON kind, picks the conversion; a value of another kind makes the Json
// accessor throw.
xbase::Value canonical_value(const Json& v, char type) {
  switch (type) {
    case 'C': case 'M': case 'Q': case 'V':
      return xbase::Value(v.str());
    case 'D': {
      const std::string& s = v.str();
      if (s.empty()) return xbase::Value(xbase::Date{});
      // The text is year, month and day without separators: "20240131" gives 2024, 1 and 31.
      return xbase::Value(xbase::Date::from_ymd(std::atoi(s.substr(0, 4).c_str()), std::atoi(s.substr(4, 2).c_str()),
                                                std::atoi(s.substr(6, 2).c_str())));
    }
    case 'L':
      return xbase::Value(v.boolean());
    case 'T': case '@': {
      const std::string& s = v.str();
      if (s.empty()) return xbase::Value(xbase::Timestamp{});
      int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, ms = 0;
      // Parts that are absent stay 0. The fraction is read as a whole number of milliseconds, so
      // it needs three digits: "13:05:09.250" gives 47109250 ms since midnight.
      std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &se, &ms);
      return xbase::Value(xbase::Timestamp{xbase::Date::from_ymd(y, mo, d).jdn, ((h * 60 + mi) * 60 + se) * 1000 + ms});
    }
    default:
      return xbase::Value(v.number());
  }
}

std::string describe(const xbase::Value& v) {
  char buf[64];
  switch (v.type()) {
    case xbase::Value::Type::Nil: return "nil";
    case xbase::Value::Type::Text: {
      std::string out = "\"";
      // Read as unsigned char, so that a byte such as 0xE7 compares as 231 and prints as \xe7, not
      // as a negative number.
      for (unsigned char c : v.text()) {
        if (c >= 0x20 && c < 0x7F) {
          out += static_cast<char>(c);
        } else {
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        }
      }
      return out + "\"";
    }
    // 17 significant digits are enough to tell any two different doubles apart.
    case xbase::Value::Type::Number: std::snprintf(buf, sizeof buf, "%.17g", v.num()); return buf;
    case xbase::Value::Type::Date: return "d" + v.date().dtos();
    case xbase::Value::Type::Logical: return v.logical() ? "true" : "false";
    case xbase::Value::Type::Timestamp:
      std::snprintf(buf, sizeof buf, "t%d+%dms", v.timestamp().jdn, v.timestamp().ms);
      return buf;
  }
  return "?";
}

namespace {

std::string hex(const std::vector<std::uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (std::uint8_t c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

bool same_value(const xbase::Value& got, const xbase::Value& want) {
  if (got.is_number() && want.is_number()) {
    const double a = got.num(), b = want.num();
    // The tolerance is relative to the larger magnitude: around 1000 a difference of up to 1e-9
    // passes, while zero matches only zero.
    return a == b || std::fabs(a - b) <= 1e-12 * std::fmax(std::fabs(a), std::fabs(b));
  }
  return got == want;
}

}  // namespace

std::vector<std::string> compare_with_manifest(xbase::WorkArea& area, const Json& m, const CompareOptions& opt) {
  std::vector<std::string> diffs;
  auto add = [&](const std::string& s) {
    // Only the first 40 differences are kept, so that a badly wrong table does not flood the test
    // output.
    if (diffs.size() < 40) diffs.push_back(s);
  };
  const Json& fields = m["fields"];
  // Manifest fields include hidden ones; the work area shows visible ones.
  std::vector<std::size_t> visible;
  // Maps the work area's field numbers to manifest positions: with _NullFlags third of four
  // fields, visible holds 0, 1 and 3.
  for (std::size_t k = 0; k < fields.size(); ++k)
    if (fields[k]["name"].str() != "_NullFlags") visible.push_back(k);
  if (area.field_count() != visible.size()) {
    add("field count " + std::to_string(area.field_count()) + " != " + std::to_string(visible.size()));
    // Without equal counts the fields cannot be paired by position, so nothing further is
    // compared.
    return diffs;
  }
  for (std::size_t i = 0; i < visible.size(); ++i) {
    const Json& f = fields[visible[i]];
    const xbase::FieldDef& d = area.field(i);
    if (d.name != f["name"].str()) add("field " + std::to_string(i) + " name " + d.name + " != " + f["name"].str());
    if (d.type != f["type"].str()[0]) add("field " + d.name + " type " + d.type + " != " + f["type"].str());
    if (d.length != static_cast<int>(f["width"].number())) add("field " + d.name + " width differs");
    // For type C the manifest's decimals are ignored and 0 is expected.
    const int dec = f["type"].str() == "C" ? 0 : static_cast<int>(f["dec"].number());
    if (d.decimals != dec) add("field " + d.name + " decimals differ");
  }
  const Json& header = m["header"];
  const Json& records = m["records"];
  if (opt.header && area.rec_count() != records.size())
    add("record count " + std::to_string(area.rec_count()) + " != " + std::to_string(records.size()));
  // Bytes are compared only when the caller asks and the manifest says it has them; each record
  // must also carry its own "raw" text.
  const bool raw = opt.raw && m["raw_included"].boolean();
  (void)header;
  for (const Json& r : records.array()) {
    const auto recno = static_cast<std::uint32_t>(r["recno"].number());
    area.go_to(recno);
    const std::string at = "record " + std::to_string(recno) + ": ";
    if (area.eof()) {
      add(at + "not found");
      continue;
    }
    if (area.deleted() != r["deleted"].boolean()) add(at + "deleted flag differs");
    const Json& values = r["values"];
    for (std::size_t i = 0; i < visible.size() && i < values.size(); ++i) {
      const xbase::FieldDef& d = area.field(i);
      const xbase::Value want = canonical_value(values[visible[i]], d.type);
      const xbase::Value got = area.get(i);
      if (!same_value(got, want)) add(at + d.name + " = " + describe(got) + ", expected " + describe(want));
    }
    if (raw && r.has("raw")) {
      std::vector<std::uint8_t> rec = xbase::inspect::record_bytes(area);
      std::string want = r["raw"].str();
      if (!opt.memo_pointers) {
        const xbase::RecordLayout& lay = xbase::inspect::layout(area);
        for (std::size_t i = 0; i < lay.fields.size(); ++i) {
          if (!xbase::is_memo_type(lay.fields[i].type)) continue;
          for (int k = 0; k < lay.fields[i].length; ++k) {
            rec[lay.offsets[i] + k] = 0;
            // Memo pointers are blanked on both sides, so that a memo stored at another place is
            // no difference. The hex text has two characters a byte: byte 5 starts at character
            // 10.
            want.replace(2 * (lay.offsets[i] + k), 2, "00");
          }
        }
      }
      // hex() writes lower-case digits, so the manifest's text must be lower case too.
      if (hex(rec) != want) add(at + "bytes " + hex(rec) + " != " + want);
    }
  }
  return diffs;
}

}  // namespace testsupport
