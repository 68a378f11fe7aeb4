.PHONY: demo build test bench package

demo:
	./scripts/demo

build:
	./scripts/build

test:
	./scripts/test

bench:
	./scripts/bench

package:
	./scripts/package
