// Appends its arguments to the file named by HVP_TEST_OPENER_LOG: one line with their number, then
// one line each. Exits with HVP_TEST_OPENER_EXIT (0 when unset).
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* log = std::getenv("HVP_TEST_OPENER_LOG");
  if (!log) return 99;
  FILE* f = std::fopen(log, "a");
  if (!f) return 98;
  std::fprintf(f, "%d\n", argc - 1);
  for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  std::fclose(f);
  const char* code = std::getenv("HVP_TEST_OPENER_EXIT");
  return code ? std::atoi(code) : 0;
}
