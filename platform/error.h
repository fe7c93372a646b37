// Error values raised by every layer. An Error carries the file it concerns
// and what is wrong with it, up to the place that reports it.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace platform
