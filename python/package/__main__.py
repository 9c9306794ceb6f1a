"""python -m seqward2 FILE [switch]: the seqward2 command that the package
ships beside the module, with these arguments, streams and exit status."""
from seqward2 import main

main()
