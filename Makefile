# The developer entry points. Every target installs what is missing first.
JOBS ?= $(shell nproc)

.PHONY: all release dev deps format-check format layer-check test tsan release-check run bench bench-build clean fuzz-build fuzz install uninstall

all: release

# The dev build, the tests and the benchmarks also install the agent programs that the end-to-end
# tests and the Codex daemon benchmark drive, into build/agents (tests/CMakeLists.txt and
# bench/CMakeLists.txt look for them there). `test` names the flag itself because `deps` runs once
# per make and `format-check` may ask for it before `dev` does.
dev test tsan bench: DEPS_FLAGS = --agents build/agents

deps:
	@scripts/install-deps $(DEPS_FLAGS)

release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

dev: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

# Sources must be formatted as .clang-format says (`make format-check`); `make format` formats them.
format-check: deps
	scripts/check-format

format: deps
	scripts/check-format --fix

# No product folder includes from a layer above its own (scripts/check-layers names the layers).
layer-check: deps
	scripts/check-layers

test: format-check layer-check dev fuzz-build
	ctest --preset dev -j $(JOBS)
	scripts/run-fuzzers build/fuzz --runs 15000

# The platform's and the engines' tests under ThreadSanitizer, in a configuration of their own
# (build/tsan); the engines' tests also exercise much of the networking and storage code beneath
# them. The interface's tests stay out: the system's Qt is not built with the
# sanitizer, which would not see its threads' ordering. The storage and networking tests stay out
# so that a cold make test and this together keep within CI's budget of CPU time.
tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# What the README's first commands build, checked as CI checks them: the release programs as
# `make run` builds them, the benchmarks as `make bench` builds them (without running them), and
# one Claude Code prompt answered by the built programs as a user would meet it
# (scripts/release-smoke). The release configuration compiles every source on its own, outside
# any unity batch, so it also shows that each includes what it uses.
release-check: bench-build
	scripts/release-smoke build/release/bin

run: release
	build/release/bin/corvane

# Installs the release programs, the desktop entry and the icon below PREFIX (the user's own
# ~/.local by default); `make uninstall` removes what the last install put there.
PREFIX ?= $(HOME)/.local

install: release
	cmake --install build/release --prefix "$(PREFIX)"

uninstall:
	cmake -DMANIFEST=build/release/install_manifest.txt -P cmake/Uninstall.cmake

bench-build: release
	cmake --build --preset release -j $(JOBS) --target corvane_benchmarks

# Runs every benchmark program and fails, naming them, when any aborted or reported an error.
bench: bench-build
	@scripts/run-benchmarks build/release/bin

# The libFuzzer targets, built by clang in a configuration of their own (build/fuzz), so that the
# dev build stays as it is. `make test` gives each a short fixed run; `make fuzz` a longer one.
fuzz-build: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS) --target corvane_fuzzers

fuzz: fuzz-build
	scripts/run-fuzzers build/fuzz --seconds 300

clean:
	rm -rf build
