// The source-to-page map's build against the HTML5 parser alone and against one plain pass over
// the same text, in process, on generated pages of 1 MB and 10 MB (the editor's UTF-8 text);
// and the build of a page of 20,000 nested elements against that of a flat page of the same
// size (target: at most 1.5x).
//
//   ostrivel_bench_page_map [RUNS] [deep]     ("deep": that figure alone)
//
// The sides alternate, and which goes first swaps on every run. Prints one line per figure:
// the median ratio and the range of the per-run ratios, the medians in milliseconds beside it;
// then the same as a JSON line (for bench/run_bench.py).
#include <gumbo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "pagemap/page_map.h"

namespace {

double MillisecondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Sections of headings, paragraphs of mixed Chinese and ASCII with inline markup, lists and
// tables, as a hand-written page has them, to about `size` bytes.
std::string GeneratedPage(std::size_t size) {
  std::string page = "<!DOCTYPE html>\n<html>\n<head>\n<title>基准页</title>\n</head>\n<body>\n";
  for (int n = 0; page.size() < size; ++n) {
    const std::string number = std::to_string(n);
    page += "<h2 id=s" + number + ">第" + number + "节</h2>\n";
    page += "<p>第" + number + "行：中文与ASCII混排 <b>line " + number +
            "</b> of the bench page, <i>汉字</i>与<a href=#s" + number +
            ">English words</a> 交替出现。<!-- 注释 -->\n";
    page += "<ul><li>一 " + number + "<li>二<li>三</ul>\n";
    page += "<table><tr><td>甲<td>乙</tr><tr><td>丙<td>丁</table>\n";
  }
  return page + "</body>\n</html>\n";
}

// 20,000 elements, each in the one before, a line of text in each, as generated pages nest
// them; and the same elements side by side to the same size.
constexpr int kNestedElements = 20000;
const char* const kPageStart = "<!DOCTYPE html>\n<html>\n<head>\n<title>嵌套</title>\n</head>\n<body>\n";

std::string NestedPage() {
  std::string page = kPageStart;
  for (int n = 0; n < kNestedElements; ++n) page += "<div class=level>第" + std::to_string(n) + "层\n";
  for (int n = 0; n < kNestedElements; ++n) page += "</div>";
  return page + "\n</body>\n</html>\n";
}

std::string FlatPage(std::size_t size) {
  std::string page = kPageStart;
  for (int n = 0; page.size() < size; ++n) page += "<div class=level>第" + std::to_string(n) + "层\n</div>";
  return page + "\n</body>\n</html>\n";
}

std::size_t Checksum(const std::string& text) {
  std::size_t sum = 0;
  for (unsigned char c : text) sum = sum * 31 + c;
  return sum;
}

struct Figure {
  std::vector<double> program, baseline;
};

std::string JsonList(const std::vector<double>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + std::to_string(values[i]);
  return out + "]";
}

void Report(const std::string& name, const Figure& figure) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < figure.program.size(); ++i) {
    ratios.push_back(figure.program[i] / figure.baseline[i]);
  }
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  const double program = Median(figure.program);
  const double baseline = Median(figure.baseline);
  std::printf("%-40s %6.2fx  (runs %.2f-%.2fx; medians %.1f / %.1f ms)\n", name.c_str(),
              program / baseline, *low, *high, program, baseline);
  std::printf("{\"figure\": \"%s\", \"program\": %s, \"baseline\": %s}\n", name.c_str(),
              JsonList(figure.program).c_str(), JsonList(figure.baseline).c_str());
  std::fflush(stdout);
}

void Alternate(int runs, Figure& figure, const std::function<void()>& program,
               const std::function<void()>& baseline) {
  for (int run = 0; run < runs; ++run) {
    if (run % 2 == 0) {
      figure.program.push_back(MillisecondsOf(program));
      figure.baseline.push_back(MillisecondsOf(baseline));
    } else {
      figure.baseline.push_back(MillisecondsOf(baseline));
      figure.program.push_back(MillisecondsOf(program));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const bool deep_only = argc > 2 && std::string(argv[2]) == "deep";
  volatile std::size_t sink = 0;  // keeps the measured work from being left out

  const std::string nested = NestedPage();
  const std::string flat = FlatPage(nested.size());
  Figure nested_against_flat;
  Alternate(runs, nested_against_flat,
            [&] { sink = sink + ostrivel::PageMap::Build(nested).PathAt(nested.size() / 2).size(); },
            [&] { sink = sink + ostrivel::PageMap::Build(flat).PathAt(flat.size() / 2).size(); });
  Report("20,000 nested elements / flat page", nested_against_flat);
  if (deep_only) return 0;

  for (const std::size_t size : {std::size_t{1} << 20, std::size_t{10} << 20}) {
    const std::string page = GeneratedPage(size);
    const std::string label = std::to_string(size >> 20) + "M";
    Figure against_parse, against_pass;
    Alternate(runs, against_parse,
              [&] { sink = sink + ostrivel::PageMap::Build(page).PathAt(page.size() / 2).size(); },
              [&] {
                GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(),
                                                               page.size());
                sink = sink + output->root->v.element.children.length;
                gumbo_destroy_output(&kGumboDefaultOptions, output);
              });
    Alternate(runs, against_pass,
              [&] { sink = sink + ostrivel::PageMap::Build(page).PathAt(page.size() / 2).size(); },
              [&] {
                const std::string copy = page;
                sink = sink + Checksum(copy);
              });
    Report("map build / parser alone, " + label, against_parse);
    Report("map build / copy and checksum, " + label, against_pass);
  }
  return 0;
}
