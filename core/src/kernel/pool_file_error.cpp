// The code table of PoolFileError.
#include <system_error>

#include "base/error_table.hpp"
#include "kernel/pool_file.hpp"

namespace veltrane {
namespace {

using PE = PoolFileError;

// Ties each error kind to its message, code and advice. A row names no kind, so its position is
// the only link: rows must follow the numbering of Kind, as BadNodeTag = 6 is the seventh row,
// E-IO-007. The member pointer picks the field that fills the braces.
constexpr ErrorTable<PE, PE::kKinds> kPoolFileErrorTable{{
    error_row<PE, &PE::text>("io error: {}", "E-IO-001", ""),
    error_row<PE>("not an veltrane pool file (bad magic)", "E-IO-002",
                  "file is not an veltrane pool; check the path or regenerate with ExprPool::checkpoint()"),
    error_row<PE, &PE::number>("unsupported pool file version {}; run `veltrane migrate-pool`", "E-IO-003",
                               "run the `veltrane migrate-pool` CLI to upgrade the file, or regenerate from source"),
    error_row<PE>("pool file truncated or incomplete", "E-IO-004",
                  "file was truncated (likely a crash during checkpoint); rerun from source and checkpoint again"),
    error_row<PE>("pool file contains invalid UTF-8", "E-IO-005", ""),
    error_row<PE, &PE::number>("pool file has unknown domain tag {}", "E-IO-006", ""),
    error_row<PE, &PE::number>("pool file has unknown node tag {}", "E-IO-007", ""),
    error_row<PE, &PE::number>("pool file has unknown predicate kind {}", "E-IO-008", ""),
    error_row<PE, &PE::text>("pool file has invalid numeric: {}", "E-IO-009", ""),
}};

}  // namespace

PoolFileError PoolFileError::io(int os_errno) {
  // The description is stored now because the Io row prints the text field, not os_errno.
  return {Kind::Io, os_errno, 0, std::system_category().message(os_errno)};
}

// The table has internal linkage, so code that uses it by name must be in this source file.
VELTRANE_ERROR_FROM_TABLE(PoolFileError, kPoolFileErrorTable)

}  // namespace veltrane
