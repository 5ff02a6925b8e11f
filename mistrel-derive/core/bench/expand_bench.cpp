// The core alone: expansion of representative declarations with the test
// host, and scaling with the number of fields, which must be linear.
#include <benchmark/benchmark.h>

#include <string>

#include "derive/expand.h"
#include "lex/test_host.h"
#include "token/token.h"

namespace {

constexpr std::string_view kStruct = R"(
#[derive(Error)]
#[error("cannot open {path:?}: code {code} ({{raw}})")]
pub struct OpenError {
    path: std::path::PathBuf,
    code: u16,
    #[source]
    cause: std::io::Error,
}
)";

constexpr std::string_view kEnum = R"(
#[derive(Error, Debug)]
pub enum ConfigError<T: std::fmt::Debug> {
    #[error("missing key {key}")]
    Missing { key: String },
    #[error("invalid value {0:?} at line {1}")]
    Invalid(T, usize),
    #[error(transparent)]
    Io(#[from] std::io::Error),
    #[error("parse failed: {source}")]
    Parse { #[source] source: std::num::ParseIntError, backtrace: std::backtrace::Backtrace },
    #[error("{}", .0.len())]
    Empty(Vec<u8>),
}
)";

void expand_source(benchmark::State& state, std::string_view source) {
  mistrel::TestHost host;
  mistrel::HostScope scope(host);
  mistrel::TokenStream input = host.lex(source);
  size_t out_tokens = 0;
  for (auto _ : state) {
    mistrel::ArenaScope arena;
    mistrel::TokenStream out = mistrel::expand::derive_error(input.range());
    out_tokens = out.size();
    benchmark::DoNotOptimize(out_tokens);
  }
  state.counters["out_tokens"] = static_cast<double>(out_tokens);
}

void BM_Struct(benchmark::State& state) { expand_source(state, kStruct); }
void BM_Enum(benchmark::State& state) { expand_source(state, kEnum); }

// A struct of N fields displayed through N placeholders, and an enum of N
// variants: time per field must stay flat from 10 to 10,000.
std::string wide_struct(int n) {
  std::string s = "#[derive(Error)] #[error(\"";
  for (int i = 0; i < n; ++i) s += "{f" + std::to_string(i) + "} ";
  s += "\")] struct Wide<T> {";
  for (int i = 0; i < n; ++i) s += " f" + std::to_string(i) + ": T,";
  s += " }";
  return s;
}

std::string wide_enum(int n) {
  std::string s = "#[derive(Error)] enum Wide {";
  for (int i = 0; i < n; ++i) {
    s += " #[error(\"v{0}\")] V" + std::to_string(i) + "(u32),";
  }
  s += " }";
  return s;
}

void BM_WideStruct(benchmark::State& state) {
  std::string src = wide_struct(static_cast<int>(state.range(0)));
  expand_source(state, src);
  state.SetComplexityN(state.range(0));
}

void BM_WideEnum(benchmark::State& state) {
  std::string src = wide_enum(static_cast<int>(state.range(0)));
  expand_source(state, src);
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_Struct);
BENCHMARK(BM_Enum);
BENCHMARK(BM_WideStruct)->RangeMultiplier(10)->Range(10, 10000)->Complexity();
BENCHMARK(BM_WideEnum)->RangeMultiplier(10)->Range(10, 10000)->Complexity();

BENCHMARK_MAIN();
