"""The closing lines the include checks print."""


def report(faults, cases=1):
    """Prints each fault, then "N passed, N failed" over cases (a fault
    fails one case; a check of one case fails once however many faults it
    found). Returns the exit status."""
    for line in faults:
        print(line)
    failed = min(len(faults), cases)
    print(f"{cases - failed} passed, {failed} failed")
    return 1 if failed else 0
