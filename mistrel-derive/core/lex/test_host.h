#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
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
  Maybe<Span> join(Span a, Span b) override;
  void set_can_join(bool can) { can_join_ = can; }

  // "3:5-3:12" for a span of user text; "call site" for the call site;
  // "3:5-3:12 @call site" for user text resolved at the call site, and
  // "call site @3:5-3:12" for the converse. Lines and columns are 1-based,
  // columns count characters, and the second pair is the last character.
  // A handle no host made reads "no span".
  std::string describe(Span s) const;
  // "3:5-3:12 message", the diagnostic's first to last span joined when
  // both are plain user text of one source ("3:5-3:12..4:1-4:3 message"
  // otherwise); "call site message" when it has no anchor.
  std::string describe(const Diagnostic& d) const;

  Span span_of(size_t offset, size_t length) override;

 private:
  // Bytes [begin, end) of `sources_[source]`; source kCallSite is the call
  // site, kNoSpan a handle no one made.
  static constexpr int32_t kCallSite = -1;
  static constexpr int32_t kNoSpan = -2;
  struct Place {
    int32_t source = kNoSpan;
    uint32_t begin = 0, end = 0;
    friend bool operator==(const Place& a, const Place& b) {
      return a.source == b.source && a.begin == b.begin && a.end == b.end;
    }
  };
  // A location and the span whose name resolution it has; user text
  // resolves as itself.
  struct Entry {
    Place where;
    Place resolution;
  };
  struct Loc {
    int line0 = 0, col0 = 0, line1 = 0, col1 = 0;
  };
  Loc loc_of(const Place& p) const;
  std::string describe(const Place& p) const;
  const Entry* entry(Span s) const;
  Span add(const Entry& e);

  std::deque<std::string> sources_;  // stable addresses: tokens view them
  std::vector<Entry> spans_;
  int32_t lexing_ = kNoSpan;
  bool can_join_ = true;
};

// `render` (token/token.h) as a string.
std::string to_string(TokenRange r);

// A multi-line rendering for people, used by the expansion tool and the
// golden tests: a line break after `{`, `;`, an attribute that starts a
// line, the `}` of a block or an item, and the `,` of a match arm or a field
// in braces; four spaces of indent a brace. A short struct literal or
// pattern (`Self { a, b }`) and a short macro body stay on their line. Ends
// with a newline.
//
//   #[automatically_derived]
//   impl ::core::fmt::Display for E {
//       fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
//           let Self { a } = self;
//           ::core::write!(__formatter, "{}", a)
//       }
//   }
std::string pretty(TokenRange r);

}  // namespace mistrel
