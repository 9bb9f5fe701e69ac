// The window system: a 30-control dialog made from its template and rendered
// (target below 5 ms), and one injected action processed with a snapshot and
// its difference from the one before (target below 1 ms).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include "qz/codepage.h"
#include "qz/user.h"
#include "qz/user_session.h"
#include "qz/win32.h"

namespace {

HINSTANCE Module() {
  static HINSTANCE m = LoadLibraryW(qz::Utf8ToUtf16(QZ_BENCH_MODULE).c_str());
  return m;
}

INT_PTR Proc(HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    for (const char16_t* t : {u"A4", u"Letter", u"Legal"}) {
      SendDlgItemMessageW(hwnd, 15, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
      SendDlgItemMessageW(hwnd, 17, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    }
    return TRUE;
  }
  if (message == WM_MEASUREITEM) {
    reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = 14;
    return TRUE;
  }
  return FALSE;
}

void BM_CreateAndRenderDialog(benchmark::State& state) {
  qz::user::Session s;
  s.Start([] {});
  std::vector<std::uint32_t> pixels;
  for (auto _ : state) {
    HWND dlg = nullptr;
    s.Run([&] {
      dlg = CreateDialogParamW(Module(), MAKEINTRESOURCEW(100), nullptr, Proc, 0);
      ShowWindow(dlg, SW_SHOW);
    });
    int w = 0, h = 0;
    s.Image(dlg, &w, &h, &pixels);
    benchmark::DoNotOptimize(pixels.data());
    s.Run([&] { DestroyWindow(dlg); });
  }
}
BENCHMARK(BM_CreateAndRenderDialog)->Unit(benchmark::kMillisecond);

double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The same work timed by the UI thread's own processor time (making,
// painting, composing and destroying), which other processes on a busy
// machine do not inflate.
void BM_CreateAndRenderDialogUiThreadCpu(benchmark::State& state) {
  qz::user::Session s;
  s.Start([] {});
  clockid_t ui{};
  s.Run([&] { pthread_getcpuclockid(pthread_self(), &ui); });
  std::vector<std::uint32_t> pixels;
  for (auto _ : state) {
    const double t0 = CpuSeconds(ui);
    HWND dlg = nullptr;
    s.Run([&] {
      dlg = CreateDialogParamW(Module(), MAKEINTRESOURCEW(100), nullptr, Proc, 0);
      ShowWindow(dlg, SW_SHOW);
    });
    int w = 0, h = 0;
    s.Image(dlg, &w, &h, &pixels);
    s.Run([&] { DestroyWindow(dlg); });
    state.SetIterationTime(CpuSeconds(ui) - t0);
  }
}
BENCHMARK(BM_CreateAndRenderDialogUiThreadCpu)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ActionAndSnapshotDiff(benchmark::State& state) {
  qz::user::Session s;
  s.Start([] { DialogBoxParamW(Module(), MAKEINTRESOURCEW(100), nullptr, Proc, 0); });
  const HWND dlg = s.Active();
  const HWND check = s.Control(dlg, 10);
  qz::user::WindowState before = s.Snapshot(dlg);
  std::size_t changes = 0;
  for (auto _ : state) {
    s.Click(check);
    qz::user::WindowState after = s.Snapshot(dlg);
    changes += qz::user::Diff(before, after).size();
    before = std::move(after);
  }
  state.counters["changes"] = benchmark::Counter(static_cast<double>(changes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ActionAndSnapshotDiff)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
