# The two commands of the project:
#   make demo   prints the sample document with the built-in default printer (out/)
#   make test   builds everything, runs the whole suite, the sanitizer build and the fuzzers
# Both install what they need on a fresh Debian machine first.

BUILD       ?= build
ASAN_BUILD  ?= build-asan
FUZZ_BUILD  ?= build-fuzz
RELEASE_BUILD ?= build-release
FUZZ_SECONDS ?= 60
JOBS        ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build asan fuzz-build release-build check test test-unit test-asan test-fuzz demo bench clean install uninstall

all: build

deps:
	scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_WERROR=ON $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQZ_SANITIZE=ON -DQZ_BENCH=OFF -DQZ_WERROR=ON $(CMAKE_FLAGS)

asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

$(FUZZ_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQZ_FUZZ=ON -DQZ_TESTS=OFF -DQZ_BENCH=OFF -DQZ_WERROR=ON $(CMAKE_FLAGS)

fuzz-build: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# A Release tree with warnings as errors, compiled only: the optimiser's
# warnings of a packager's build show up here, not first on their machine.
$(RELEASE_BUILD)/build.ninja:
	cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQZ_WERROR=ON $(CMAKE_FLAGS)

release-build: deps $(RELEASE_BUILD)/build.ninja
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

test-unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The quick loop while editing: the unit tests of the normal tree only.
check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

test-asan: asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

test-fuzz: fuzz-build
	scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

test: test-unit test-asan test-fuzz release-build
	@echo "All tests passed."

demo: build
	scripts/demo $(BUILD) out

bench: build
	scripts/run-benchmarks $(BUILD)

# make install [PREFIX=/usr/local] [DESTDIR=...]: qzprint into PREFIX/bin, the
# platform libraries and the driver directory into PREFIX/lib/qz7362, the CUPS
# filter into `cups-config --serverbin`/filter and the PPD into CUPS's model
# directory. The build is configured for PREFIX first (the installed programs
# find their libraries and driver directory there).
PREFIX  ?= /usr/local
DESTDIR ?=

install: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

# Removes what the last make install put in place (the install manifest of
# the build lists the paths without DESTDIR), then the driver's own
# directories when they are empty.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "uninstall: no $(BUILD)/install_manifest.txt (nothing installed from this build)"; exit 1; }
	sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt | xargs -r -d '\n' rm -f --
	-rmdir "$(DESTDIR)$$(dirname "$$(grep -m 1 '/qz7362/driver/' $(BUILD)/install_manifest.txt)")" 2>/dev/null
	-rmdir "$(DESTDIR)$$(dirname "$$(grep -m 1 '/qz7362/lib' $(BUILD)/install_manifest.txt)")" 2>/dev/null
	rm -f $(BUILD)/install_manifest.txt

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(RELEASE_BUILD) out
