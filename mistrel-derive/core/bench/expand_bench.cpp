// The core alone: expansion of representative declarations, through the C
// entry as the bridge calls it, and scaling with the number of fields, which
// must be linear.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "abi/abi.h"
#include "derive/expand.h"
#include "lex/test_host.h"
#include "token/span.h"
#include "token/token.h"

namespace {

// The kinds of declaration the expansion bench generates by the thousand.
constexpr std::string_view kStruct = R"rs(
#[derive(Debug, Error)]
#[error("cannot open {path:?}: code {code} ({{raw}})")]
pub struct Open {
    path: std::path::PathBuf,
    code: u16,
    #[source]
    cause: std::io::Error,
}
)rs";

constexpr std::string_view kEnum = R"rs(
#[derive(Debug, Error)]
pub enum Config {
    #[error("missing key {key}")]
    Missing { key: String },
    #[error("invalid value {0:?} at line {1}")]
    Invalid(String, usize),
    #[error(transparent)]
    Io(#[from] std::io::Error),
    #[error("{} bytes", .0.len())]
    Empty(Vec<u8>),
}
)rs";

constexpr std::string_view kGeneric = R"rs(
#[derive(Debug, Error)]
#[error("bad value {value:?} ({hint})")]
pub struct Bad<T: core::fmt::Debug> {
    value: T,
    hint: &'static str,
}
)rs";

constexpr std::string_view kTuple = R"rs(
#[derive(Debug, Error)]
#[error("code {0}")]
pub struct Code(u32);
)rs";

// Spans as the bridge hands them out: a counter, no bookkeeping, and no
// joining (a stable compiler). Keeps the measurement on the core.
class CountingHost final : public mistrel::Host {
 public:
  mistrel::Span call_site() override { return mistrel::Span{0}; }
  mistrel::Span resolved_at(mistrel::Span, mistrel::Span) override { return next(); }
  mistrel::Span located_at(mistrel::Span, mistrel::Span) override { return next(); }
  mistrel::Maybe<mistrel::Span> join(mistrel::Span, mistrel::Span) override { return {}; }

 private:
  mistrel::Span next() { return mistrel::Span{++last_}; }
  uint32_t last_ = 1u << 20;
};

// The input as lexed text, its tokens spanned by a test host that then
// steps aside.
struct Lexed {
  mistrel::TestHost lexer;
  mistrel::TokenStream tokens;
  explicit Lexed(std::string_view source) {
    mistrel::HostScope scope(lexer);
    tokens = lexer.lex(source);
  }
};

void expand_source(benchmark::State& state, std::string_view source) {
  Lexed input(source);
  CountingHost host;
  mistrel::HostScope scope(host);
  size_t out_tokens = 0;
  for (auto _ : state) {
    mistrel::ArenaScope arena;
    mistrel::TokenStream out = mistrel::expand::derive_error(input.tokens.range());
    out_tokens = out.size();
    benchmark::DoNotOptimize(out.begin());
  }
  state.counters["in_tokens"] = static_cast<double>(input.tokens.size());
  state.counters["out_tokens"] = static_cast<double>(out_tokens);
  state.SetItemsProcessed(state.iterations());
}

uint32_t next_handle(void* ctx, uint32_t, uint32_t) { return ++*static_cast<uint32_t*>(ctx); }

// The whole crossing the bridge pays for: records in, records out.
void entry_source(benchmark::State& state, std::string_view source) {
  Lexed input(source);
  mistrel::abi::Encoded records = mistrel::abi::encode(input.tokens.range());
  uint32_t handles = 1u << 20;
  MistrelInput in{records.tokens.data(),
                  records.tokens.size(),
                  records.text.data(),
                  records.text.size(),
                  MistrelHost{&handles, next_handle, next_handle, nullptr},
                  MISTREL_PROVIDE};
  size_t out_tokens = 0;
  for (auto _ : state) {
    MistrelOutput out{};
    int32_t status = mistrel_derive_error(&in, &out);
    out_tokens = out.len;
    benchmark::DoNotOptimize(status);
    mistrel_free_output(&out);
  }
  state.counters["out_tokens"] = static_cast<double>(out_tokens);
}

void BM_Struct(benchmark::State& state) { expand_source(state, kStruct); }
void BM_Enum(benchmark::State& state) { expand_source(state, kEnum); }
void BM_Generic(benchmark::State& state) { expand_source(state, kGeneric); }
void BM_Tuple(benchmark::State& state) { expand_source(state, kTuple); }
void BM_EntryStruct(benchmark::State& state) { entry_source(state, kStruct); }
void BM_EntryEnum(benchmark::State& state) { entry_source(state, kEnum); }

// A generic struct of N fields shown through N placeholders (every field
// type needs a bound), an enum of N variants each with a placeholder and a
// source, and a struct of N plain fields with a fixed message: time per
// field must stay flat from 10 to 10,000.
std::string wide_struct(int64_t n) {
  std::string s = "#[derive(Error)] #[error(\"";
  for (int64_t i = 0; i < n; ++i) s += "{f" + std::to_string(i) + "} ";
  s += "\")] struct Wide<T> {";
  for (int64_t i = 0; i < n; ++i) s += " f" + std::to_string(i) + ": Vec<T>,";
  s += " }";
  return s;
}

std::string wide_enum(int64_t n) {
  std::string s = "#[derive(Error)] enum Wide {";
  for (int64_t i = 0; i < n; ++i) {
    std::string v = std::to_string(i);
    s += " #[error(\"v" + v + " {0}\")] V" + v + "(u32, #[source] E" + v + "),";
  }
  s += " }";
  return s;
}

std::string plain_struct(int64_t n) {
  std::string s = "#[derive(Error)] #[error(\"plain\")] struct Plain {";
  for (int64_t i = 0; i < n; ++i) s += " f" + std::to_string(i) + ": u32,";
  s += " }";
  return s;
}

template <std::string (*Make)(int64_t)>
void BM_Wide(benchmark::State& state) {
  std::string src = Make(state.range(0));
  expand_source(state, src);
  state.SetComplexityN(state.range(0));
  state.counters["per_field_ns"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_Struct);
BENCHMARK(BM_Enum);
BENCHMARK(BM_Generic);
BENCHMARK(BM_Tuple);
BENCHMARK(BM_EntryStruct);
BENCHMARK(BM_EntryEnum);
BENCHMARK_TEMPLATE(BM_Wide, wide_struct)
    ->Name("BM_WideStruct")
    ->RangeMultiplier(10)
    ->Range(10, 10000)
    ->Complexity();
BENCHMARK_TEMPLATE(BM_Wide, wide_enum)
    ->Name("BM_WideEnum")
    ->RangeMultiplier(10)
    ->Range(10, 10000)
    ->Complexity();
BENCHMARK_TEMPLATE(BM_Wide, plain_struct)
    ->Name("BM_PlainStruct")
    ->RangeMultiplier(10)
    ->Range(10, 10000)
    ->Complexity();

BENCHMARK_MAIN();
