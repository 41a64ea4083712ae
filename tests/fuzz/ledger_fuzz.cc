// The ledger reader on any bytes: lines, torn tails, entries; every entry it
// returns is written and read back unchanged, hashed and verified.

#include <cstddef>
#include <cstdint>

#include "core/chain_verify.h"
#include "core/entry_hash.h"
#include "core/ledger.h"
#include "core/utf8.h"
#include "fuzz_check.h"

using namespace kestrove;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  auto read = read_ledger_text(fuzz::bytes(data, size), "ledger.jsonl");
  if (!read.ok()) {
    fuzz::require(!read.error().message().empty(), "an error without a message");
    return 0;
  }
  for (const LedgerEntry& e : read->entries) {
    auto again = deserialize_ledger_entry(serialize_ledger_entry(e));
    fuzz::require(again.ok() && again.value() == e, "an entry does not read back as written");
    (void)compute_entry_hash(e);
  }
  if (read->incomplete_tail) {
    fuzz::require(is_valid_utf8(read->incomplete_tail->raw_line), "a tail that is not UTF-8");
    (void)shown_raw_line(read->incomplete_tail->raw_line);
  }
  // Anyone may sign as the first entry's contributor: the walk goes on as far
  // as the hashes and signatures allow.
  std::vector<Contributor> contributors;
  if (!read->entries.empty()) {
    contributors.push_back(Contributor{read->entries[0].contributor_id, "n",
                                       "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=", "t",
                                       std::nullopt, std::nullopt});
  }
  const VerifyReport report = verify_chain(contributors, read->entries);
  if (report.issue) (void)fmt_chain_issue(*report.issue);
  return 0;
}
