// Test support: attribute names subscribed on the test thread for as long
// as the object lives, and the values an AttributeLog caught for one name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorv/host_services.h"
#include "testkit/web_test_support.h"

namespace zorv::testing {

struct AttributeSubscriptions {
  AttributeSubscriptions() = default;
  AttributeSubscriptions(const AttributeSubscriptions&) = delete;
  AttributeSubscriptions& operator=(const AttributeSubscriptions&) = delete;
  ~AttributeSubscriptions() { Clear(); }

  void Add(std::initializer_list<const char*> list) {
    for (const char* name : list) {
      EXPECT_TRUE(SubscribeAttribute(name)) << name;
      names.push_back(name);
    }
  }
  void Clear() {
    for (const std::string& name : names) UnsubscribeAttribute(name.c_str());
    names.clear();
  }

  std::vector<std::string> names;
};

// The values dispatched under `name`, in order.
inline std::vector<std::string> ValuesOf(const AttributeLog& log, const std::string& name) {
  std::vector<std::string> out;
  for (const AttributeLog::Value& v : log.Named(name)) out.push_back(v.value);
  return out;
}

}  // namespace zorv::testing
