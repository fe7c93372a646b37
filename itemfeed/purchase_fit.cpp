#include "itemfeed/purchase_fit.h"

#include <cstdint>
#include <vector>

#include "xbase/record.h"

namespace purchase {

void check_field_value(const xbase::FieldDef& field, const xbase::Value& value,
                       const std::string& file) {
  if (xbase::is_memo_type(field.type)) {
    if (!value.is_text()) {
      throw xbase::Error(xbase::ErrorKind::DataType, file,
                         "data type error: field " + field.name + " takes text");
    }
    return;
  }
  // A one-field record of this definition takes the value as the table would.
  xbase::RecordLayout layout;
  layout.fields = {field};
  layout.offsets = {1};
  layout.record_length = 1 + field.length;
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(layout.record_length) + 16, ' ');
  xbase::encode_field(layout, 0, value, scratch.data(), file);
}

}  // namespace purchase
