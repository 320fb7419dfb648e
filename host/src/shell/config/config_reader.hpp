// Reads the optional members of a configuration object with defaults; a member
// of the wrong type is an error naming where it is.
#pragma once

#include <optional>
#include <string>

#include "base/json/json.hpp"

namespace qv {

struct Reader {
  const json::Value& obj;
  std::string where;
  std::string error;

  template <class T>
  void get(const char* key, T& out) {
    if (!error.empty() || !obj.is_object()) return;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return;
    auto r = json::FromJson<T>::read(*it);
    if (!r) {
      error = where + "." + key + ": " + r.error();
      return;
    }
    out = std::move(r).value();
  }
  void get_num(const char* key, double& out) {
    if (!error.empty() || !obj.is_object()) return;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return;
    if (!it->is_number()) {
      error = where + "." + key + ": " + json::invalid_type(*it, "f64");
      return;
    }
    out = it->get<double>();
  }
  void get_num(const char* key, std::optional<double>& out) {
    double v = 0;
    if (!error.empty() || !obj.is_object() || !obj.contains(key) || obj.at(key).is_null()) return;
    get_num(key, v);
    if (error.empty()) out = v;
  }
};

}  // namespace qv
