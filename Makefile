# The two commands of the README, plus benchmarks and the Windows build. Each first installs what it needs.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# What `deps` installs: everything, or only what one command needs (run and screenshots: the app's packages).
DEPS ?= all
SCREENSHOTS ?= screenshots
SCREENSHOT_WARMUP ?= 40
SCREENSHOT_SCAN ?= $(CURDIR)/native

.PHONY: run test bench windows gallery deps configure build clean screenshots

deps:
	bash scripts/install-deps $(DEPS)

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run:
	@$(MAKE) --no-print-directory build DEPS=app
	@if [ ! -x $(BUILD)/runner/vorn ]; then echo "the app was not built" >&2; exit 1; fi
	@if [ -z "$$QT_QPA_PLATFORM$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		echo "make run: no display here (DISPLAY and WAYLAND_DISPLAY are unset); run it on a desktop, or try 'make screenshots'" >&2; exit 1; fi
	$(BUILD)/runner/vorn

# The screenshot session, headless: 43 PNGs at twice the window's size and manifest.json in $(SCREENSHOTS).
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
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BUILD_BENCH=ON -DVORN_BUILD_TESTS=OFF -DVORN_BUILD_APP=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	@if [ -x bench/run ]; then BUILD=$(BUILD)-bench bash bench/run; fi

windows:
	bash scripts/install-deps windows
	cmake -S . -B $(BUILD)-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
		-DVORN_WINDOWS_CROSS=ON -DVORN_BUILD_APP=OFF
	cmake --build $(BUILD)-windows -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-windows
