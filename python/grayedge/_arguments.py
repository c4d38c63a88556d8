"""Short TypeErrors for calls whose arguments the compiled functions cannot take.

pybind11 answers a wrong keyword or a wrong type with every overload's
signature and the repr of every argument, a whole image among them. The
functions of the package are wrapped so that such a call gets one line that
names what is wrong and what the function takes; the accepted names come from
the signature that starts each docstring.
"""
import difflib
import functools

_PYBIND11_MISMATCH = "incompatible function arguments"
# What Python itself says of a wrong keyword to a function written in Python.
_PYTHON_MISMATCH = "got an unexpected keyword argument"


def _parts(line):
    """The parameter declarations of "f(a: T, b: T = 1) -> R": ["a: T", " b: T = 1"]."""
    start = line.find("(")
    if start < 0:
        return []
    parts, depth, current, quote = [], 0, "", None
    for char in line[start + 1:]:
        if quote:
            quote = None if char == quote else quote
        elif char in "\"'":
            quote = char
        elif char in "([{":
            depth += 1
        elif char in ")]}":
            if depth == 0:
                break
            depth -= 1
        elif char == "," and depth == 0:
            parts.append(current)
            current = ""
            continue
        current += char
    parts.append(current)
    return parts


def _parameters(function):
    """[(name, has a default)] from the docstring's first line, "f(a: T, b: T = 1) -> R"."""
    line = (function.__doc__ or "").splitlines()[0] if function.__doc__ else ""
    parameters = []
    for part in _parts(line):
        name = part.split(":")[0].split("=")[0].strip()
        if name:
            parameters.append((name, "=" in part))
    return parameters


def _explain(name, parameters, signature, args, kwargs):
    names = [parameter for parameter, _ in parameters]
    takes = "%s() takes %s" % (name, ", ".join(names))
    for keyword in kwargs:
        if keyword not in names:
            near = difflib.get_close_matches(keyword, names, 1)
            hint = " (did you mean %s?)" % near[0] if near else ""
            return "%s() got an unexpected keyword argument %r%s; %s" % (name, keyword, hint,
                                                                       takes)
    if len(args) > len(names):
        return "%s() takes at most %d argument%s (%d given)" % (
            name, len(names), "" if len(names) == 1 else "s", len(args))
    for keyword in names[:len(args)]:
        if keyword in kwargs:
            return "%s() got multiple values for argument %r" % (name, keyword)
    for index, (keyword, optional) in enumerate(parameters):
        if not optional and index >= len(args) and keyword not in kwargs:
            return "%s() missing required argument %r; %s" % (name, keyword, takes)
    pairs = list(zip(names, args)) + list(kwargs.items())
    given = ["%s: %s" % (keyword, type(value).__name__) for keyword, value in pairs]
    # The declared types of the arguments given (the whole signature is long).
    declared = [_declaration(signature, keyword) for keyword, _ in pairs]
    return "%s(): an argument of the wrong type in (%s); it takes (%s)" % (
        name, ", ".join(given), ", ".join(declared))


def _declaration(signature, keyword):
    """"sigma: float" of "f(gray: ndarray, sigma: float = 1.0) -> R" for "sigma"."""
    for part in _parts(signature):
        if part.split(":")[0].split("=")[0].strip() == keyword:
            return part.split("=")[0].strip()
    return keyword


def short_type_errors(function):
    """`function`, with pybind11's long argument mismatch errors made short."""
    parameters = _parameters(function)
    name = function.__name__
    signature = (function.__doc__ or name).splitlines()[0]

    @functools.wraps(function)
    def call(*args, **kwargs):
        try:
            return function(*args, **kwargs)
        except TypeError as error:
            text = str(error)
            if _PYBIND11_MISMATCH not in text and not (
                    _PYTHON_MISMATCH in text and text.startswith(name + "()")):
                raise
            raise TypeError(_explain(name, parameters, signature, args, kwargs)) from None

    return call
