#include "abi/abi.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "derive/expand.h"
#include "token/diagnostic.h"
#include "token/span.h"
#include "token/token.h"
#include "token/vec.h"

namespace mistrel::abi {
namespace {

// Records carry the core's own numbering of kinds, spacings and delimiters.
static_assert(static_cast<int>(TokenKind::Ident) == MISTREL_IDENT);
static_assert(static_cast<int>(TokenKind::Punct) == MISTREL_PUNCT);
static_assert(static_cast<int>(TokenKind::Literal) == MISTREL_LITERAL);
static_assert(static_cast<int>(TokenKind::Group) == MISTREL_GROUP);
// decode casts a record's flag straight to Spacing or Delimiter, and its range checks, at most 1
// and at most 3, rest on these values.
static_assert(static_cast<int>(Spacing::Alone) == 0 && static_cast<int>(Spacing::Joint) == 1);
static_assert(static_cast<int>(Delimiter::Parenthesis) == 0 &&
              static_cast<int>(Delimiter::Brace) == 1 &&
              static_cast<int>(Delimiter::Bracket) == 2 && static_cast<int>(Delimiter::None) == 3);

thread_local DeriveFn current_derive = &expand::derive_error;

// The compiler's span operations, through the bridge's callbacks. A missing
// callback answers as a compiler that cannot do better would: the span it
// was given, or "cannot join".
class CallbackHost final : public Host {
 public:
  explicit CallbackHost(const MistrelHost& h) : h_(h) {}

  Span call_site() override { return Span{0}; }
  Span resolved_at(Span self, Span other) override {
    return h_.resolved_at ? Span{h_.resolved_at(h_.ctx, self.handle, other.handle)} : self;
  }
  Span located_at(Span self, Span other) override {
    return h_.located_at ? Span{h_.located_at(h_.ctx, self.handle, other.handle)} : other;
  }
  Maybe<Span> join(Span a, Span b) override {
    uint32_t joined = 0;
    if (h_.join && h_.join(h_.ctx, a.handle, b.handle, &joined)) return Span{joined};
    return {};
  }

 private:
  MistrelHost h_;
};

constexpr std::string_view kPunctChars = "=<>!~+-*/%^&|@.,;:#$?'";

// What `mistrel_free_output` frees: the records, one per token at most, and
// the text they do not find in the input.
struct Owned {
  Owned() = default;
  ~Owned() {
    delete[] tokens;
    delete[] text;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  MistrelToken* tokens = nullptr;
  size_t len = 0;
  char* text = nullptr;
};

}  // namespace

bool encode_into(TokenRange r, std::string_view input, MistrelToken* tokens, size_t& len,
                 Text& text) {
  auto b = reinterpret_cast<uintptr_t>(input.data());
  MistrelToken* out = tokens;
  for (const Token* t = r.begin; t < r.end; ++t) {
    // A group header whose contents run past the end was seen through.
    if (t->is_group() && t->size >= static_cast<size_t>(r.end - t)) continue;
    MistrelToken& m = *out++;
    m.kind = static_cast<uint8_t>(t->kind);
    m.flag = t->flag;
    m.span = t->span.handle;
    switch (t->kind) {
      case TokenKind::Punct:
        m.ch = static_cast<uint8_t>(t->ch);
        break;
      case TokenKind::Group:
        m.open = t->open.handle;
        m.close = t->close.handle;
        m.size = t->size;
        break;
      case TokenKind::Ident:
      case TokenKind::Literal: {
        size_t offset;
        // Text that views the input is referred to there rather than copied.
        auto p = reinterpret_cast<uintptr_t>(t->text.data());
        if (!t->text.empty() && !input.empty() && p >= b && p - b <= input.size() &&
            t->text.size() <= input.size() - (p - b)) {
          m.origin = MISTREL_TEXT_IN_INPUT;
          offset = static_cast<size_t>(t->text.data() - input.data());
        } else {
          m.origin = MISTREL_TEXT_IN_OUTPUT;
          offset = text.size();
          text += t->text;
        }
        if (offset > UINT32_MAX || t->text.size() > UINT32_MAX) {
          len = static_cast<size_t>(out - tokens) - 1;
          return false;
        }
        m.text_offset = static_cast<uint32_t>(offset);
        m.text_len = static_cast<uint32_t>(t->text.size());
        break;
      }
    }
  }
  len = static_cast<size_t>(out - tokens);
  return true;
}

namespace {

// Writes `s` to `out`, which owns the records from the start, so that
// `mistrel_free_output` frees them however this ends. False when they cannot
// describe the output.
bool write_output(const TokenStream& s, std::string_view input, MistrelOutput& out) {
  auto* owned = new Owned;
  out.owner = owned;
  owned->tokens = new MistrelToken[s.size()]();
  // Most text is the input's or our fixed text's; what is left is short. It
  // is put together in the call's arena, and what the bridge reads outlives
  // the call.
  Text text;
  if (!encode_into(s.range(), input, owned->tokens, owned->len, text)) return false;
  owned->text = new char[text.size()];
  if (!text.empty()) std::memcpy(owned->text, text.data(), text.size());
  out.tokens = owned->tokens;
  out.len = owned->len;
  out.text = owned->text;
  out.text_len = text.size();
  return true;
}

// `::core::compile_error! { "internal error in mistrel-derive: ..." }` at the
// call site, from static storage: what we answer when even building that
// error failed, or when the bridge gave us nowhere to look.
constexpr char kLastResortText[] =
    "corecompile_error\"internal error in mistrel-derive: unexpected failure\"";
// The lengths of `core` and `compile_error`, which come before the literal: it starts at byte 17
// and includes its quotes.
constexpr uint32_t kLiteralOffset = 4 + 13;
constexpr MistrelToken kLastResort[] = {
    {MISTREL_PUNCT, 1, ':', 0, 0, 0, 0, 0, 0, 0},
    {MISTREL_PUNCT, 0, ':', 0, 0, 0, 0, 0, 0, 0},
    {MISTREL_IDENT, 0, 0, MISTREL_TEXT_IN_OUTPUT, 0, 0, 0, 0, 0, 4},
    {MISTREL_PUNCT, 1, ':', 0, 0, 0, 0, 0, 0, 0},
    {MISTREL_PUNCT, 0, ':', 0, 0, 0, 0, 0, 0, 0},
    {MISTREL_IDENT, 0, 0, MISTREL_TEXT_IN_OUTPUT, 0, 0, 0, 0, 4, 13},
    {MISTREL_PUNCT, 0, '!', 0, 0, 0, 0, 0, 0, 0},
    {MISTREL_GROUP, 1, 0, 0, 0, 0, 0, 1, 0, 0},
    {MISTREL_LITERAL, 0, 0, MISTREL_TEXT_IN_OUTPUT, 0, 0, 0, 0, kLiteralOffset,
     sizeof(kLastResortText) - 1 - kLiteralOffset},
};

constexpr MistrelOutput kLastResortOutput = {kLastResort,
                                             sizeof(kLastResort) / sizeof(kLastResort[0]),
                                             kLastResortText, sizeof(kLastResortText) - 1, nullptr};

// Below MISTREL_OK: the output is too large for the records.
constexpr int32_t kTooLarge = -1;

int32_t run(const MistrelInput& in, MistrelOutput& out) {
  CallbackHost host(in.host);
  HostScope host_scope(host);
  ArenaScope arena;
  std::string_view text = in.text ? std::string_view(in.text, in.text_len) : std::string_view();
  int32_t status = MISTREL_INTERNAL_ERROR;
  TokenStream result;
  TokenStream input;
  if (const char* bad = decode_into(in.tokens, in.len, text, input)) {
    result = Diagnostic::internal(bad).to_compile_error();
  } else if ((in.flags & ~uint32_t{MISTREL_PROVIDE}) != 0) {
    result = Diagnostic::internal("unknown input flags").to_compile_error();
  } else {
    expand::Options options;
    options.provide = (in.flags & MISTREL_PROVIDE) != 0;
    // The derive itself reports fixed text of ours that failed to lex.
    result = current_derive(input.range(), options);
    status = MISTREL_OK;
  }
  return write_output(result, text, out) ? status : kTooLarge;
}

// The failure as a compile error; if even that fails, the fixed one.
int32_t fail(const MistrelInput& in, MistrelOutput& out, const char* what) noexcept {
  mistrel_free_output(&out);
  bool written = false;
  try {
    CallbackHost host(in.host);
    HostScope host_scope(host);
    ArenaScope arena;
    written = write_output(Diagnostic::internal(what).to_compile_error(), {}, out);
  } catch (...) {
    written = false;
  }
  if (!written) {
    mistrel_free_output(&out);
    out = kLastResortOutput;
  }
  return MISTREL_INTERNAL_ERROR;
}

}  // namespace

const char* decode_into(const MistrelToken* tokens, size_t len, std::string_view text,
                        TokenStream& s) {
  // The first fault met, if any: one way out, so that the list of ends is
  // given up in one place.
  const char* bad = len > 0 && tokens == nullptr ? "token records missing" : nullptr;
  s.reserve(bad ? 0 : len);
  // Each record becomes one token, so a group's header is complete (its
  // size and its closing and whole spans) as soon as it is pushed. What is
  // kept is where each open group ends, to check that the records nest.
  Vec<size_t> ends;
  for (size_t i = 0; i < len && !bad; ++i) {
    while (!ends.empty() && ends.back() == i) ends.pop_back();
    const MistrelToken& m = tokens[i];
    Span span{m.span};
    bool has_text = m.kind == MISTREL_IDENT || m.kind == MISTREL_LITERAL;
    if (has_text && (m.text_len == 0 || m.text_offset > text.size() ||
                     m.text_len > text.size() - m.text_offset)) {
      bad = "token text out of bounds";
      break;
    }
    Token tok;
    tok.kind = static_cast<TokenKind>(m.kind);
    tok.flag = m.flag;
    tok.span = span;
    if (has_text) tok.text = std::string_view(text.data() + m.text_offset, m.text_len);
    switch (m.kind) {
      case MISTREL_IDENT:
        if (m.flag > 1) bad = "bad identifier record";
        break;
      case MISTREL_PUNCT:
        if (m.flag > 1 || m.ch == 0 ||
            kPunctChars.find(static_cast<char>(m.ch)) == std::string_view::npos) {
          bad = "bad punct record";
        }
        tok.ch = static_cast<char>(m.ch);
        break;
      case MISTREL_LITERAL:
        tok.flag = 0;
        break;
      case MISTREL_GROUP: {
        size_t limit = ends.empty() ? len : ends.back();
        if (m.flag > 3 || m.size > limit - i - 1) bad = "bad group record";
        tok.open = Span{m.open};
        tok.close = Span{m.close};
        ends.push_back(i + 1 + m.size);
        break;
      }
      default:
        bad = "unknown token record";
    }
    s.push(tok);
    // A group's contents follow it as records of their own.
    if (tok.is_group()) s.at(s.size() - 1).size = m.size;
  }
  return bad;
}

DeriveFn set_derive_for_testing(DeriveFn f) {
  DeriveFn& current = current_derive;  // the thread's copy, found once
  DeriveFn previous = current;
  current = f ? f : &expand::derive_error;
  return previous;
}

}  // namespace mistrel::abi

extern "C" int32_t mistrel_derive_error(const MistrelInput* in, MistrelOutput* out) noexcept {
  using mistrel::abi::fail;
  if (out == nullptr) return MISTREL_BAD_ARGUMENTS;
  *out = MistrelOutput{};
  if (in == nullptr) {
    *out = mistrel::abi::kLastResortOutput;
    return MISTREL_INTERNAL_ERROR;
  }
  try {
    int32_t status = mistrel::abi::run(*in, *out);
    return status >= MISTREL_OK ? status : fail(*in, *out, "output too large to encode");
  } catch (const std::bad_alloc&) {
    return fail(*in, *out, "out of memory");
  } catch (const std::exception& e) {
    return fail(*in, *out, e.what());
  } catch (...) {
    return fail(*in, *out, "unexpected failure");
  }
}

extern "C" void mistrel_free_output(MistrelOutput* out) noexcept {
  if (out == nullptr) return;
  delete static_cast<mistrel::abi::Owned*>(out->owner);
  *out = MistrelOutput{};
}
