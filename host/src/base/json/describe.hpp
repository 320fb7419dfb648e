// What crosses the bridge, written down once per record.
//
// A wire record is a type that lists its members beside its own
// declaration, in wire order, and names itself:
//
//   constexpr std::string_view record_name(const Folder&) { return "Folder"; }
//   template <class W>
//   void describe(const Folder& f, W& w) {
//     w.member("id", f.id);          // always written; none as null
//     w.member_if("sync", p.sync);   // only when the optional holds a value
//     w.member_if_any("aliases", a); // only when the list is not empty
//   }
//
// Both are found by argument-dependent lookup, so the record's header needs
// nothing from here. Every writer walks that list: `to_value` builds the JSON
// value a command answers (or a settings file holds), mail's compact text
// writer the page cache's bytes, and `Shapes` the answer shapes the
// interface's types are checked against. A member value is text, a boolean,
// an unsigned number, an enumeration (spelled by `wire_name(e)`, found the
// same way), a record, an optional (none is null), a list, or a map from
// text (a list of key and value pairs: a repeated key keeps its first place
// and takes the last value).
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json/json.hpp"

namespace qv::json {

struct ValueWriter;

template <class T>
concept Record = requires(const T& t, ValueWriter& w) {
  describe(t, w);
};
template <class E>
concept WireEnum = std::is_enum_v<E> && requires(E e) {
  { wire_name(e) } -> std::convertible_to<std::string_view>;
};
template <class N>
concept WireNumber = std::unsigned_integral<N> && !std::same_as<N, bool>;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<std::vector<std::pair<std::string, T>>> : std::true_type {};

// Builds the JSON value of a record, members in declared order.
struct ValueWriter {
  Value object = Value::object();

  template <class T>
  void member(const char* key, const T& v) {
    object[key] = value(v);
  }
  template <class T>
  void member_if(const char* key, const std::optional<T>& v) {
    if (v) object[key] = value(*v);
  }
  template <class T>
  void member_if_any(const char* key, const std::vector<T>& v) {
    if (!v.empty()) object[key] = value(v);
  }

  static Value value(const std::string& s) { return Value(s); }
  static Value value(bool b) { return Value(b); }
  // A value the host keeps for the page without typing it.
  static Value value(const Value& v) { return v; }
  template <WireNumber N>
  static Value value(N n) {
    return Value(n);
  }
  template <WireEnum E>
  static Value value(E e) {
    return Value(std::string(wire_name(e)));
  }
  template <Record R>
  static Value value(const R& r) {
    ValueWriter w;
    describe(r, w);
    return std::move(w.object);
  }
  template <class T>
  static Value value(const std::optional<T>& v) {
    return v ? value(*v) : Value(nullptr);
  }
  template <class T>
  static Value value(const std::vector<T>& list) {
    Value a = Value::array();
    for (const auto& x : list) a.push_back(value(x));
    return a;
  }
  template <class T>
  static Value value(const std::vector<std::pair<std::string, T>>& map) {
    Value o = Value::object();
    for (const auto& [k, v] : map) o[k] = value(v);
    return o;
  }
};

// The JSON value of any wire value: a record, a list of records, text…
template <class T>
Value to_value(const T& v) {
  return ValueWriter::value(v);
}
// A record written in one of several forms its list takes as a further
// argument (a stored file's form beside the answer's, say).
template <Record R, class Form>
Value to_value(const R& r, Form form) {
  ValueWriter w;
  describe(r, w, form);
  return std::move(w.object);
}

// The shapes of wire values, as the contract file states them: "string",
// "number", "boolean", "null", "unknown" (a value the host does not type),
// a record's name, {"nullable": T}, {"array": T}, {"map": T}; a member the
// writer may leave out is {"optional": T}. Each record met on the way is
// kept once, by name, with its members' shapes in wire order.
class Shapes {
 public:
  template <class T>
  Value of() {
    if constexpr (std::is_void_v<T>) {
      return "null";
    } else if constexpr (std::is_same_v<T, Value>) {
      return "unknown";
    } else if constexpr (std::is_same_v<T, std::string>) {
      return "string";
    } else if constexpr (std::is_same_v<T, bool>) {
      return "boolean";
    } else if constexpr (WireNumber<T>) {
      return "number";
    } else if constexpr (WireEnum<T>) {
      return "string";
    } else if constexpr (IsOptional<T>::value) {
      return Value{{"nullable", of<typename T::value_type>()}};
    } else if constexpr (IsMap<T>::value) {
      return Value{{"map", of<typename T::value_type::second_type>()}};
    } else if constexpr (IsList<T>::value) {
      return Value{{"array", of<typename T::value_type>()}};
    } else {
      static_assert(Record<T>, "not a wire value: give the type a describe list");
      const T sample{};
      const std::string name(record_name(sample));
      if (!records_.contains(name)) {
        records_[name] = nullptr;  // taken, for a record that holds itself
        MemberWriter w{*this};
        describe(sample, w);
        records_[name] = std::move(w.members);
      }
      return name;
    }
  }

  // Name → {member → shape}, in the order first met.
  const Value& records() const { return records_; }

 private:
  struct MemberWriter {
    Shapes& shapes;
    Value members = Value::object();
    template <class T>
    void member(const char* key, const T&) {
      members[key] = shapes.of<T>();
    }
    template <class T>
    void member_if(const char* key, const std::optional<T>&) {
      members[key] = Value{{"optional", shapes.of<T>()}};
    }
    template <class T>
    void member_if_any(const char* key, const std::vector<T>&) {
      members[key] = Value{{"optional", shapes.of<std::vector<T>>()}};
    }
  };

  Value records_ = Value::object();
};

}  // namespace qv::json
