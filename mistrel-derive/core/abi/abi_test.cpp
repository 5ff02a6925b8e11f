/*
 * Exercises the record encoding and the C entry from the bridge's side. Two tests encode a
 * hand-built stream and decode it, intact or with one record corrupted; the others call
 * `mistrel_derive_error`, four of them through `Call`, which runs the entry in its constructor and
 * frees the output in its destructor. `DeriveSwap` puts a small derive in place of the real one
 * and must therefore be constructed before the `Call` it is to affect. `read_output` turns the
 * resulting records back into tokens, so that the tests can compare rendered text.
 */
#include "abi/abi.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lex/lex.h"
#include "lex/test_host.h"
#include "token/diagnostic.h"
#include "token/span.h"
#include "token/token.h"

namespace mistrel::abi {
namespace {

// `#[doc = "x"] pub struct r#S<'a>(&'a u8, ()) where Self: Sized;` with an
// invisible group around `u8`, every span distinct.
TokenStream sample() {
  TokenStream s;
  // Numbering starts at 1 because handle 0 is the call site, which would hide a span that got lost
  // and came back as zero.
  uint32_t next = 1;
  auto sp = [&] { return Span{next++}; };
  s.push_punct('#', Spacing::Alone, sp());
  size_t attr = s.open_group(Delimiter::Bracket, sp());
  s.push_ident("doc", sp());
  s.push_punct('=', Spacing::Alone, sp());
  s.push_literal("\"x\"", sp());
  // The two `sp()` arguments may be evaluated in either order, so which span gets the lower number
  // can differ between compilers. Tests may rely on the spans being distinct, not on their exact
  // values.
  s.close_group(attr, sp(), sp());
  s.push_ident("pub", sp());
  s.push_ident("struct", sp());
  s.push_ident("S", sp(), /*raw=*/true);
  s.push_punct('<', Spacing::Alone, sp());
  s.push_punct('\'', Spacing::Joint, sp());
  s.push_ident("a", sp());
  s.push_punct('>', Spacing::Alone, sp());
  size_t fields = s.open_group(Delimiter::Parenthesis, sp());
  s.push_punct('&', Spacing::Alone, sp());
  s.push_punct('\'', Spacing::Joint, sp());
  s.push_ident("a", sp());
  size_t none = s.open_group(Delimiter::None, sp());
  s.push_ident("u8", sp());
  s.close_group(none, sp(), sp());
  s.push_punct(',', Spacing::Alone, sp());
  size_t unit = s.open_group(Delimiter::Parenthesis, sp());
  s.close_group(unit, sp(), sp());
  s.close_group(fields, sp(), sp());
  s.push_ident("where", sp());
  s.push_ident("Self", sp());
  s.push_punct(':', Spacing::Alone, sp());
  s.push_ident("Sized", sp());
  s.push_punct(';', Spacing::Alone, sp());
  return s;
}

void expect_same(const TokenStream& a, const TokenStream& b) {
  // Stops here on a size mismatch, as the loop indexes `b` by the length of `a`.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    const Token& x = a.at(i);
    const Token& y = b.at(i);
    EXPECT_EQ(x.kind, y.kind);
    EXPECT_EQ(x.flag, y.flag);
    EXPECT_EQ(x.ch, y.ch);
    EXPECT_EQ(x.span, y.span);
    EXPECT_EQ(x.text, y.text);
    // The delimiter spans and the size carry meaning for groups alone; the encoder leaves them
    // zero in other records.
    if (x.is_group()) {
      EXPECT_EQ(x.open, y.open);
      EXPECT_EQ(x.close, y.close);
      EXPECT_EQ(x.size, y.size);
    }
  }
}

TEST(Abi, DecodeUndoesEncode) {
  TokenStream s = sample();
  Encoded e = encode(s.range());
  // The decoded tokens view `e.text`, so `e` has to stay alive for as long as `back` is read.
  Result<TokenStream> back = decode(e.tokens.data(), e.tokens.size(), e.text);
  ASSERT_TRUE(back) << back.error().message;
  expect_same(s, *back);
}

TEST(Abi, DecodeRejectsMalformedRecords) {
  // Each case corrupts one record of a valid encoding: `x (y)`.
  TokenStream s;
  s.push_ident("x", Span{1});
  size_t g = s.open_group(Delimiter::Parenthesis, Span{2});
  s.push_ident("y", Span{3});
  s.close_group(g, Span{4}, Span{5});
  // `record` indexes the three records of `x (y)`: 0 is `x`, 1 is the group with size 1, 2 is `y`.
  // Their shared text is the two bytes `xy`.
  struct Case {
    int line;
    size_t record;
    void (*corrupt)(MistrelToken&);
  };
  // The size limits follow from `limit - i - 1` in `decode_into`. For the group at index 1 that is
  // 3 - 1 - 1 = 1, so a size of 2 is refused. For record 2 turned into a group, the parent ends at
  // 3 and leaves 3 - 2 - 1 = 0 records, so a size of 1 is refused.
  const Case cases[] = {
      {__LINE__, 0, [](MistrelToken& m) { m.kind = 4; }},
      {__LINE__, 0, [](MistrelToken& m) { m.flag = 2; }},  // raw is 0 or 1
      {__LINE__, 0, [](MistrelToken& m) { m.text_len = 0; }},
      {__LINE__, 0, [](MistrelToken& m) { m.text_offset = 100; }},
      {__LINE__, 0, [](MistrelToken& m) { m.text_len = UINT32_MAX; }},  // no wrap-around
      {__LINE__, 1, [](MistrelToken& m) { m.size = 2; }},               // contents run past the end
      {__LINE__, 1, [](MistrelToken& m) { m.size = UINT32_MAX; }},
      {__LINE__, 1, [](MistrelToken& m) { m.flag = 4; }},
      {__LINE__, 2,
       [](MistrelToken& m) {
         m.kind = MISTREL_PUNCT;
         m.ch = 'a';  // not a punctuation character
       }},
      {__LINE__, 2,
       [](MistrelToken& m) {
         m.kind = MISTREL_GROUP;
         m.size = 1;  // runs past its parent's contents
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Encoded afresh for each case, since `corrupt` edits the records in place.
    Encoded e = encode(s.range());
    c.corrupt(e.tokens[c.record]);
    Result<TokenStream> r = decode(e.tokens.data(), e.tokens.size(), e.text);
    ASSERT_FALSE(r);
    // `rfind` with position 0 can match only at the start, which makes this a prefix check; the
    // rest of the message differs from case to case.
    EXPECT_EQ(r.error().message.rfind("internal error in mistrel-derive: ", 0), 0u)
        << r.error().message;
  }
}

// A host that records what the core asked of it.
struct Recorder {
  std::vector<std::string> calls;
  bool can_join = false;
  // New handles start well above those the tests pass in, so a returned handle cannot be mistaken
  // for an argument.
  uint32_t next = 100;

  // The callbacks are plain C function pointers and cannot capture, so they find the recorder
  // through `ctx`. The recorder must stay at the same address while the returned host is in use.
  MistrelHost host() {
    MistrelHost h{};
    h.ctx = this;
    h.resolved_at = [](void* ctx, uint32_t a, uint32_t b) {
      auto* r = static_cast<Recorder*>(ctx);
      r->calls.push_back("resolved_at " + std::to_string(a) + " " + std::to_string(b));
      return r->next++;
    };
    h.located_at = [](void* ctx, uint32_t a, uint32_t b) {
      auto* r = static_cast<Recorder*>(ctx);
      r->calls.push_back("located_at " + std::to_string(a) + " " + std::to_string(b));
      return r->next++;
    };
    h.join = [](void* ctx, uint32_t a, uint32_t b, uint32_t* out) -> uint8_t {
      auto* r = static_cast<Recorder*>(ctx);
      r->calls.push_back("join " + std::to_string(a) + " " + std::to_string(b));
      // A refusal is logged but uses up no handle and leaves `*out` untouched; the core then sees
      // an empty `Maybe`.
      if (!r->can_join) return 0;
      *out = r->next++;
      return 1;
    };
    return h;
  }
};

// Replaces the derive for one test.
class DeriveSwap {
 public:
  // The current derive is thread-local, so the swap affects only entries called on this thread.
  // The destructor restores the previous one even when an `ASSERT_` leaves the test early.
  explicit DeriveSwap(DeriveFn f) : previous_(set_derive_for_testing(f)) {}
  ~DeriveSwap() { set_derive_for_testing(previous_); }

 private:
  DeriveFn previous_;
};

// The output's tokens, with text taken from wherever each record says.
TokenStream read_output(const MistrelOutput& out, std::string_view input_text) {
  std::string_view output_text(out.text, out.text_len);
  std::vector<MistrelToken> records(out.tokens, out.tokens + out.len);
  // Re-home every text into one buffer so that `decode` can check it.
  static thread_local std::string joined;
  // The returned tokens view this buffer, and the next call on the same thread overwrites it, so a
  // result must be used up before `read_output` runs again.
  joined.assign(input_text);
  joined += output_text;
  for (MistrelToken& m : records) {
    if (m.origin == MISTREL_TEXT_IN_OUTPUT && m.text_len > 0) {
      // Output text sits after the input text in `joined`. With 10 bytes of input, an output
      // offset of 0 becomes 10, while offsets into the input stay as they are.
      m.text_offset += static_cast<uint32_t>(input_text.size());
    }
  }
  Result<TokenStream> r = decode(records.data(), records.size(), joined);
  EXPECT_TRUE(r) << r.error().message;
  return r ? *std::move(r) : TokenStream();
}

// Keeps the encoded input as a member because output records may point into its text, which must
// live until the output has been read.
struct Call {
  Encoded input;
  Recorder recorder;
  MistrelOutput out{};
  // A value the entry does not return: it turns negative results from `run` into
  // `MISTREL_INTERNAL_ERROR`.
  int32_t status = -1;

  explicit Call(const TokenStream& s, bool can_join = false, uint32_t flags = MISTREL_PROVIDE)
      : input(encode(s.range())) {
    recorder.can_join = can_join;
    MistrelInput in{input.tokens.data(), input.tokens.size(), input.text.data(),
                    input.text.size(),   recorder.host(),     flags};
    status = mistrel_derive_error(&in, &out);
  }
  ~Call() { mistrel_free_output(&out); }
  std::string rendered() { return to_string(read_output(out, input.text).range()); }
};

TEST(Abi, OutputKeepsInputTextInPlaceAndCopiesTheRest) {
  // Passes the input tokens through with their text still viewing the input, then adds one
  // identifier whose text lives elsewhere. This exercises both origins in `encode_into`.
  DeriveSwap swap([](TokenRange in, const expand::Options&) {
    TokenStream s(in);
    s.push_ident(intern("made_up"), Span{0});
    return s;
  });
  TokenStream s = sample();
  Call call(s);
  ASSERT_EQ(call.status, MISTREL_OK);
  ASSERT_EQ(call.out.len, s.size() + 1);
  for (size_t i = 0; i < s.size(); ++i) {
    const MistrelToken& m = call.out.tokens[i];
    if (m.kind == MISTREL_IDENT || m.kind == MISTREL_LITERAL) {
      EXPECT_EQ(m.origin, MISTREL_TEXT_IN_INPUT) << i;
    }
  }
  EXPECT_EQ(call.out.tokens[s.size()].origin, MISTREL_TEXT_IN_OUTPUT);
  // Exact equality shows that none of the sample's text was copied to the output.
  EXPECT_EQ(std::string_view(call.out.text, call.out.text_len), "made_up");
  EXPECT_EQ(call.rendered(), to_string(s.range()) + " made_up");
}

TEST(Abi, HostCallsReachTheBridge) {
  struct Case {
    int line;
    bool can_join;
    std::string_view calls;
  };
  // Left of `=` is the log of what reached the bridge, right of it what the derive got back.
  // `call_site()` leaves no log entry because the core answers it without a callback.
  const Case cases[] = {
      {__LINE__, false, "resolved_at 7 0|located_at 0 7|join 1 2|=call site, 100, 101, cannot"},
      {__LINE__, true, "resolved_at 7 0|located_at 0 7|join 1 2|=call site, 100, 101, 102"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    DeriveSwap swap([](TokenRange, const expand::Options&) {
      std::string seen = call_site() == Span{0} ? "call site" : "?";
      seen += ", " + std::to_string(host().resolved_at(Span{7}, call_site()).handle);
      seen += ", " + std::to_string(host().located_at(call_site(), Span{7}).handle);
      Maybe<Span> j = host().join(Span{1}, Span{2});
      seen += ", " + (j ? std::to_string(j->handle) : std::string("cannot"));
      TokenStream s;
      // The derive has no captures, so it reports what it saw as the text of its only output
      // token.
      s.push_literal(intern(seen), Span{0});
      return s;
    });
    TokenStream s;
    s.push_ident("x", Span{1});
    Call call(s, c.can_join);
    ASSERT_EQ(call.status, MISTREL_OK);
    std::string calls;
    for (const std::string& k : call.recorder.calls) calls += k + "|";
    EXPECT_EQ(calls + "=" + call.rendered(), c.calls);
  }
}

TEST(Abi, FailuresBecomeCompileErrors) {
  struct Case {
    int line;
    DeriveFn derive;
    std::string_view rendered;
  };
  // One case for each `catch` clause of the entry: `bad_alloc` has a fixed message, other standard
  // exceptions supply `what()`, and a thrown `int` falls to the catch-all.
  const Case cases[] = {
      {__LINE__, [](TokenRange, const expand::Options&) -> TokenStream { throw std::bad_alloc(); },
       R"(::core::compile_error! { "internal error in mistrel-derive: out of memory" })"},
      {__LINE__,
       [](TokenRange, const expand::Options&) -> TokenStream { throw std::runtime_error("boom"); },
       R"(::core::compile_error! { "internal error in mistrel-derive: boom" })"},
      {__LINE__, [](TokenRange, const expand::Options&) -> TokenStream { throw 42; },
       R"(::core::compile_error! { "internal error in mistrel-derive: unexpected failure" })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    DeriveSwap swap(c.derive);
    TokenStream s;
    s.push_ident("x", Span{1});
    Call call(s);
    EXPECT_EQ(call.status, MISTREL_INTERNAL_ERROR);
    EXPECT_EQ(call.rendered(), c.rendered);
  }
}

TEST(Abi, FlagsSayWhetherProvideIsWritten) {
  Result<TokenStream> decl =
      lex::lex_fixed("struct E { #[from] source: Inner, backtrace: Backtrace }", Span{1});
  ASSERT_TRUE(decl);
  struct Case {
    int line;
    uint32_t flags;
    int32_t status;
    bool provide;
    bool captures;
  };
  // The last case has flags 3. Masking out `MISTREL_PROVIDE` leaves 2, so `run` refuses the input
  // before the derive starts, and the output holds neither searched string.
  const Case cases[] = {
      {__LINE__, MISTREL_PROVIDE, MISTREL_OK, true, true},
      // no request API: an ordinary field, still captured by `From`
      {__LINE__, 0, MISTREL_OK, false, true},
      // a bit the bridge never sends
      {__LINE__, MISTREL_PROVIDE | 2, MISTREL_INTERNAL_ERROR, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Call call(*decl, false, c.flags);
    EXPECT_EQ(call.status, c.status);
    std::string out = call.rendered();
    EXPECT_EQ(out.find("fn provide") != std::string::npos, c.provide) << out;
    EXPECT_EQ(out.find("Backtrace::capture()") != std::string::npos, c.captures) << out;
  }
}

TEST(Abi, MalformedInputIsAnInternalError) {
  // The temporary stream lives until the end of this statement, which is enough because `encode`
  // copies its text into `e.text`.
  Encoded e = encode(sample().range());
  e.tokens[0].kind = 9;
  Recorder recorder;
  MistrelInput in{e.tokens.data(), e.tokens.size(), e.text.data(),
                  e.text.size(),   recorder.host(), MISTREL_PROVIDE};
  MistrelOutput out{};
  EXPECT_EQ(mistrel_derive_error(&in, &out), MISTREL_INTERNAL_ERROR);
  EXPECT_EQ(
      to_string(read_output(out, e.text).range()),
      R"(::core::compile_error! { "internal error in mistrel-derive: unknown token record" })");
  mistrel_free_output(&out);
  mistrel_free_output(&out);  // twice is harmless
  // Freeing also clears the owner, so the second call deletes a null pointer.
  EXPECT_EQ(out.tokens, nullptr);
}

TEST(Abi, MissingArguments) {
  EXPECT_EQ(mistrel_derive_error(nullptr, nullptr), MISTREL_BAD_ARGUMENTS);
  MistrelOutput out{};
  // With no input there is no host to ask for spans, so the entry answers with its static tokens.
  // Their owner is null, and freeing them merely clears `out`.
  EXPECT_EQ(mistrel_derive_error(nullptr, &out), MISTREL_INTERNAL_ERROR);
  EXPECT_EQ(to_string(read_output(out, {}).range()),
            R"(::core::compile_error! { "internal error in mistrel-derive: unexpected failure" })");
  mistrel_free_output(&out);
}

}  // namespace
}  // namespace mistrel::abi
