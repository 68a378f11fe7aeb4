"""The demo fleet, one module per kind of record; each builds on the modules it imports."""
