.PHONY: demo build test bench

demo:
	./scripts/demo

build:
	./scripts/build

test:
	./scripts/test

bench:
	./scripts/bench
