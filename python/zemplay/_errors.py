"""The exceptions of the binding."""


class ZemplayError(Exception):
    """A call of the library failed. `status` is its status number (None
    when the library itself could not be loaded), the message its text."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


class SourceError(ZemplayError):
    """A tune-language source has errors. `messages` lists the compiler's
    lines, errors and warnings, as it gave them."""

    def __init__(self, status, message, messages):
        super().__init__(status, message)
        self.messages = messages
