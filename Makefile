# make run: start the program with the stand-in services. make test: every test suite.
# make bench: start-up, memory and IPC figures against baselines measured in the same run.
# make format: C++ through clang-format, TypeScript and JavaScript through prettier, in place.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run test bench format clean

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-dev.sh $(BUILD)

test: build
	@bash scripts/run-tests.sh $(BUILD)

bench: build
	@bash bench/run.sh $(BUILD)

format: deps
	@bash scripts/format.sh

clean:
	rm -rf $(BUILD) web/dist
