#!/usr/bin/python3
"""Parses a saved message with Python's email package and prints what the C++
tests compare, one item per line, free text in hex:

  header <name> <hex raw value>        every header, in order
  decoded <name> <hex value>           the same header as policy.default
                                       decodes it (encoded-words undone)
  address <name> <hex display name> <hex addr-spec>   each address of an
                                       address header (From, To, ...)
  date <utc offset seconds> <iso time>  from email.utils.parsedate_to_datetime
  date-error <hex message>              when the Date value does not parse
  multipart <0|1>
  text <hex bytes>                      the plain body, or the first text part
  content <hex utf-8>                   that text decoded by its charset
                                        (get_content)
  part <hex content type> <hex filename> <size> <sha256>   each attachment
  defects <n>                           defects found anywhere in the message,
                                        its parsed headers included
"""

import email
import email.utils
import hashlib
import sys
from email import policy


def hx(b):
    if isinstance(b, str):
        b = b.encode("utf-8", "surrogateescape")
    return b.hex() if b else "-"


def main(path):
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=policy.default)

    defects = 0
    for name, value in msg.raw_items():
        print("header", name, hx(value))
    for name in dict.fromkeys(msg.keys()):
        for header in msg.get_all(name):
            print("decoded", name, hx(str(header)))
            defects += len(header.defects)
            for address in getattr(header, "addresses", ()):
                print("address", name, hx(address.display_name), hx(address.addr_spec))

    raw_date = msg.get("Date", failobj=None)
    if raw_date is not None:
        try:
            when = email.utils.parsedate_to_datetime(str(raw_date))
            offset = when.utcoffset()
            print("date", int(offset.total_seconds()) if offset is not None else "naive",
                  when.isoformat())
        except (TypeError, ValueError) as e:
            print("date-error", hx(str(e)))

    defects += len(msg.defects)
    print("multipart", 1 if msg.is_multipart() else 0)
    if not msg.is_multipart():
        print("text", hx(msg.get_payload(decode=True) or b""))
        print("content", hx(msg.get_content()))
    else:
        text_done = False
        for part in msg.iter_parts():
            # Decoding adds its own defects (bad base64 padding and the like).
            data = part.get_payload(decode=True) or b""
            defects += len(part.defects)
            if part.get_content_disposition() == "attachment":
                print("part", hx(part.get_content_type()), hx(part.get_filename() or ""),
                      len(data), hashlib.sha256(data).hexdigest())
            elif not text_done:
                print("text", hx(data))
                print("content", hx(part.get_content()))
                text_done = True
    print("defects", defects)


if __name__ == "__main__":
    main(sys.argv[1])
