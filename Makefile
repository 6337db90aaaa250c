# The two commands of the README, plus benchmarks, the Windows build and the checking runs (sanitizers, the
# one-definition check, fuzzing). Each first installs what it needs.
BUILD ?= build
# Parallel jobs: one per core, but no more than the available memory holds at about 0.75 GiB a compile.
ifeq ($(origin JOBS),undefined)
JOBS := $(shell cores=$$(nproc); mem=$$(awk '/^MemAvailable:/ { print int($$2 / 786432) }' /proc/meminfo 2>/dev/null); \
	jobs=$$cores; [ -n "$$mem" ] && [ "$$mem" -lt "$$jobs" ] && jobs=$$mem; [ "$$jobs" -ge 1 ] || jobs=1; echo $$jobs)
endif
CMAKE_FLAGS ?=
# What `deps` installs: everything, or only what one command needs (run and screenshots: the app's packages).
DEPS ?= all
SCREENSHOTS ?= screenshots
SCREENSHOT_WARMUP ?= 40
SCREENSHOT_SCAN ?= $(CURDIR)/native

.PHONY: run test bench windows windows-app gallery deps configure build clean screenshots
.PHONY: test-asan test-tsan check-odr fuzz fuzz-ci fuzz-build

deps:
	bash scripts/install-deps $(DEPS)

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The display is checked first: without one, installing and building would be an hour spent for nothing.
run:
	@if [ -z "$$QT_QPA_PLATFORM$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		echo "make run: no display here (DISPLAY and WAYLAND_DISPLAY are unset); run it on a desktop, or try 'make screenshots'" >&2; exit 1; fi
	@$(MAKE) --no-print-directory build DEPS=app
	@if [ ! -x $(BUILD)/runner/vorn ]; then echo "the app was not built" >&2; exit 1; fi
	$(BUILD)/runner/vorn

# The screenshot session, headless: 71 PNGs at twice the window's size and manifest.json in $(SCREENSHOTS).
screenshots:
	@$(MAKE) --no-print-directory build DEPS=app
	rm -rf $(SCREENSHOTS)
	QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software TZ=UTC LANG=C.UTF-8 \
		VORN_SCREENSHOT_DIR=$(abspath $(SCREENSHOTS)) VORN_SCREENSHOT_WARMUP=$(SCREENSHOT_WARMUP) \
		VORN_SCREENSHOT_SCAN=$(SCREENSHOT_SCAN) $(BUILD)/runner/vorn

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software TZ=UTC LANG=C.UTF-8 \
		ctest --output-on-failure -j $(JOBS) --timeout 600

# Photographs the design system's gallery in both themes at the minimum window size into $(BUILD)/gallery.
gallery: build
	$(BUILD)/app/vorn_gallery $(BUILD)/gallery

bench: deps
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BUILD_BENCH=ON -DVORN_BUILD_TESTS=OFF -DVORN_BUILD_APP=ON
	cmake --build $(BUILD)-bench -j $(JOBS)
	@if [ -x bench/run ]; then BUILD=$(BUILD)-bench bash bench/run; fi

# The Windows builds take the commit's time wherever a tool would write the current one (Qt's resources, the zip).
windows windows-app: export SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)
windows:
	bash scripts/install-deps windows
	cmake -S . -B $(BUILD)-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
		-DVORN_WINDOWS_CROSS=ON -DVORN_BUILD_APP=OFF
	cmake --build $(BUILD)-windows -j $(JOBS)

# The Windows app (vorn.exe, the app, Qt for Windows, the engine from `make windows`) cross-built into
# $(BUILD)-windows-app and deployed as its folder Vorn/ and Vorn-<version>-windows-x64.zip; Qt is unpacked
# from ../shared/qt6-windows (or built from Debian's sources where that is absent) and libsodium built from
# Debian's source package, once per build folder. The QML compiler's output is checked against a second run:
# the zip is the same from every build folder of one commit only when that output does not change.
WINDOWS_APP = $(BUILD)-windows-app
WINDOWS_APP_DEPS = $(abspath $(WINDOWS_APP))/_deps
windows-app: windows
	bash scripts/install-deps windows-app
	JOBS=$(JOBS) bash scripts/windows-app-deps $(WINDOWS_APP)
	cmake -S . -B $(WINDOWS_APP) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
		-DVORN_WINDOWS_CROSS=ON -DVORN_BUILD_APP=ON -DVORN_DEVELOPER_BUILD=OFF -DCMAKE_BUILD_TYPE=Release -DQT_HOST_PATH=/usr \
		-DVORN_QT_WINDOWS_PREFIX=$(WINDOWS_APP_DEPS)/qt6-windows -DCMAKE_PREFIX_PATH=$(WINDOWS_APP_DEPS)/qt6-windows \
		-DVORN_SODIUM_WINDOWS_PREFIX=$(WINDOWS_APP_DEPS)/sodium
	cmake --build $(WINDOWS_APP) -j $(JOBS) --target vorn vorn_app_windows_tests vorn_runner_window_tests
	bash scripts/windows-app-qmlcache-check $(WINDOWS_APP)
	bash scripts/windows-app-deploy $(WINDOWS_APP) $(BUILD)-windows/bin/vorn_native.dll

# The engine's tests under AddressSanitizer with UndefinedBehaviorSanitizer (the whole suite), and under
# ThreadSanitizer (the suites that run threads: jobs and scans, the recorder, history handles, the exports
# called from many threads, tool runs, locks, the guardian's evaluation racing a revoke). No recovery: a finding
# fails the test that met it.
TSAN_TESTS ?= ^(ScanJobs|XRay|FilesScan|Recorder[A-Za-z]*|FfiHistory|HistoryOpenRace|Ffi|HandleSequence|HistoryRequest|Dispatcher|ProcessRunner|FileLock|MetricsExport|MetricsSampler|GuardianRace|ArchaeologyRunGate|ArchaeologyStoreLock|ActionsLock|SwapRace|ExperimentsRace|ReadBeside|ReplaceBesideReader|ThermalOps|ChangePoints|DaySummaryAnswers|HistoryReadParts)\.
# intercept_tls_get_addr=0: the leak checker's own record of dynamic TLS blocks (the engine loaded with dlopen)
# can hold a range that is no block, and its tracer then dies reading it after the test has passed; the
# engine keeps no pointer in thread-local storage, so nothing is missed.
SANITIZER_ENV = TZ=UTC LANG=C.UTF-8 \
	ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:intercept_tls_get_addr=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

test-asan:
	bash scripts/install-deps core
	cmake -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=address -DVORN_BUILD_APP=OFF
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) --timeout 600

test-tsan:
	bash scripts/install-deps core
	cmake -S . -B $(BUILD)-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=thread -DVORN_BUILD_APP=OFF
	cmake --build $(BUILD)-tsan -j $(JOBS)
	cd $(BUILD)-tsan && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) --timeout 600 -R '$(TSAN_TESTS)'

# Links the engine and its tests with link-time optimisation, which fails on a type or function that two
# sources define differently (the one-definition rule).
check-odr:
	bash scripts/install-deps core
	cmake -S . -B $(BUILD)-odr -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORN_CHECK_ODR=ON -DVORN_BUILD_APP=OFF
	cmake --build $(BUILD)-odr -j $(JOBS)

# libFuzzer targets (native/fuzz) built with clang: `make fuzz` runs each for FUZZ_SECONDS, `make fuzz-ci` for
# FUZZ_CI_SECONDS; any crash, sanitizer finding, leak, time-out or bad reply fails the run.
FUZZ_SECONDS ?= 600
FUZZ_CI_SECONDS ?= 60

fuzz-build:
	bash scripts/install-deps checks
	cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_BUILD_FUZZ=ON -DVORN_BUILD_TESTS=OFF -DVORN_BUILD_APP=OFF
	cmake --build $(BUILD)-fuzz -j $(JOBS)

fuzz: fuzz-build
	bash scripts/run-fuzz $(BUILD)-fuzz $(FUZZ_SECONDS)

fuzz-ci: fuzz-build
	bash scripts/run-fuzz $(BUILD)-fuzz $(FUZZ_CI_SECONDS)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-windows $(BUILD)-windows-app $(BUILD)-asan $(BUILD)-tsan $(BUILD)-odr $(BUILD)-fuzz
