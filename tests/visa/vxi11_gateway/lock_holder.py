"""A program that holds the chain's lock through our VISA library: it opens
the resource, takes the exclusive lock, says "locked" and waits for a line
on its standard input (or to be killed); then it gives the lock back."""
import sys

import pyvisa

library, resource = sys.argv[1:3]
manager = pyvisa.ResourceManager(library)
supply = manager.open_resource(resource, timeout=5000)
supply.lock_excl()
print("locked", flush=True)
sys.stdin.readline()
supply.unlock()
supply.close()
manager.close()
