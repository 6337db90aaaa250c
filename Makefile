# The two commands of the README, plus benchmarks and the Windows build. Each first installs what it needs.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test bench windows gallery deps configure build clean

deps:
	bash scripts/install-deps all

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -x $(BUILD)/runner/vorn ]; then $(BUILD)/runner/vorn; else echo "the app was not built" >&2; exit 1; fi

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
