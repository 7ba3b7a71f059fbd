#include "kernel/pool_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace veltrane {
namespace {

TEST(PoolFileError, TextsCodesAndRemediations) {
  struct Case {
    PoolFileError e;
    const char* text;
    const char* code;
    const char* remediation;  // nullptr: none
  };
  const Case cases[] = {
      {PoolFileError::io(ENOENT), "io error: No such file or directory", "E-IO-001", nullptr},
      {PoolFileError::bad_magic(), "not an veltrane pool file (bad magic)", "E-IO-002",
       "file is not an veltrane pool; check the path or regenerate with ExprPool::checkpoint()"},
      {PoolFileError::unsupported_version(6), "unsupported pool file version 6; run `veltrane migrate-pool`",
       "E-IO-003", "run the `veltrane migrate-pool` CLI to upgrade the file, or regenerate from source"},
      {PoolFileError::truncated(), "pool file truncated or incomplete", "E-IO-004",
       "file was truncated (likely a crash during checkpoint); rerun from source and checkpoint again"},
      {PoolFileError::invalid_utf8(), "pool file contains invalid UTF-8", "E-IO-005", nullptr},
      {PoolFileError::bad_domain_tag(6), "pool file has unknown domain tag 6", "E-IO-006", nullptr},
      {PoolFileError::bad_node_tag(14), "pool file has unknown node tag 14", "E-IO-007", nullptr},
      {PoolFileError::bad_predicate_kind(11), "pool file has unknown predicate kind 11", "E-IO-008", nullptr},
      {PoolFileError::invalid_numeric("integer: 12x"), "pool file has invalid numeric: integer: 12x", "E-IO-009",
       nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e.display(), c.text);
    EXPECT_EQ(c.e.code(), c.code);
    if (c.remediation == nullptr) {
      EXPECT_FALSE(c.e.remediation().has_value()) << c.code;
    } else {
      EXPECT_EQ(c.e.remediation(), std::optional<std::string_view>(c.remediation)) << c.code;
    }
  }
}

}  // namespace
}  // namespace veltrane
