"""Module docstring
over two lines."""
import os
from typing import Optional

@decorator(arg=1)
class Thing(Base):
    '''Class doc.'''
    count: int = 0

    def method(self, value: Optional[str] = None) -> str:
        text = f"value {value!r:>10} and {self.count + 1}"
        raw = r"\d+\s*"
        b = b'bytes'
        if value is not None and len(value) > 3:
            return text  # comment
        lambda_ = lambda x: x ** 2
        return """triple
        quoted"""

async def main():
    await Thing().method("é")
