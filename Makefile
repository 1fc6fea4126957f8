# The two commands of the README, and the steps they are made of.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= 2
FUZZ_SECONDS ?= 20

.PHONY: demo test deps build test-unit test-asan fuzz bench clean

demo: build
	./$(BUILD)/vela $(BUILD)/games/demo

test: build fuzz test-asan test-unit

deps:
	bash scripts/install-deps

# Warnings are errors for the project's checks (make test, which CI runs); a player's build
# (make demo, or cmake alone) only reports them, so that a newer compiler's new warning does not
# stop it.
WERROR ?= OFF
test: WERROR = ON

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELA_WERROR=$(WERROR)
	ninja -C $(BUILD) -j$(JOBS)

test-unit:
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELA_SANITIZE=ON -DVELA_BENCH=OFF -DVELA_WERROR=$(WERROR)
	ninja -C $(ASAN_BUILD) -j$(JOBS) vela_tests
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j$(JOBS)

# Every reader of outside data under libFuzzer, briefly, from its seeds.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DVELA_FUZZ=ON -DVELA_BENCH=OFF -DVELA_WERROR=$(WERROR)
	ninja -C $(FUZZ_BUILD) -j$(JOBS) fuzz_targets
	bash scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: build
	./$(BUILD)/vela_bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
