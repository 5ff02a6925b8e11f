#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <deque>
#include <vector>

#include "lex/lex.h"
#include "token/diagnostic.h"
#include "token/span.h"
#include "token/token.h"

namespace mistrel {

// A host whose spans remember where they point, so that a test can say which
// input token a generated token came from, and how it resolves.
//
//   TestHost host;
//   HostScope scope(host);
//   TokenStream s = host.lex("struct E;");
//   host.describe(s.begin()->span)   // "1:1-1:7"
//
// A span is a location (line:column of its first and last character) and a
// resolution: `call_site()` is "call site" with no location; `resolved_at`
// keeps the location and takes the other's resolution; `located_at` the other
// way round. `join` works unless `set_can_join(false)` (a stable compiler).
class TestHost final : public Host, public lex::SpanMaker {
 public:
  TestHost();

  // Lexes `source` (kept alive by the host) with spans into it; a lex failure
  // is a broken test and aborts it with a message.
  TokenStream lex(std::string_view source);
  Result<TokenStream> try_lex(std::string_view source);

  Span call_site() override;
  Span resolved_at(Span self, Span other) override;
  Span located_at(Span self, Span other) override;
  std::optional<Span> join(Span a, Span b) override;
  void set_can_join(bool can) { can_join_ = can; }

  // "3:5-3:12" for a span of user text; "call site" for the call site;
  // "3:5-3:12 @call site" for user text resolved at the call site, and
  // "call site @3:5-3:12" for the converse.
  std::string describe(Span s) const;
  // "3:5-3:12 message", the diagnostic's first to last span.
  std::string describe(const Diagnostic& d) const;

  Span span_of(size_t offset, size_t length) override;

 private:
  struct Loc {
    int line0 = 0, col0 = 0, line1 = 0, col1 = 0;  // 0 line: the call site
  };
  struct Entry {
    Loc where;
    Loc resolution;
  };
  Loc loc_of(size_t source, size_t offset, size_t length) const;
  std::string describe(const Loc& l) const;
  std::deque<std::string> sources_;  // stable addresses: tokens view them
  std::vector<Entry> spans_;
  size_t lexing_ = 0;
  bool can_join_ = true;
};

}  // namespace mistrel
