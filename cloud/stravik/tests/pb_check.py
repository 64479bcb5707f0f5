#!/usr/bin/python3
"""Independent protobuf reference for the tests: protoc compiles the same
.proto for python3-protobuf, which then decodes our bytes or encodes a
message for our decoders.

  pb_check.py decode PROTO_DIR FILE.proto MESSAGE < hex      -> JSON of the fields present
  pb_check.py encode PROTO_DIR FILE.proto MESSAGE < JSON     -> hex (missing required allowed)
"""
import importlib
import json
import os
import subprocess
import sys
import tempfile

from google.protobuf import json_format


def load(proto_dir, proto_file, out_dir):
    subprocess.run(["protoc", "-I", proto_dir, "--python_out=" + out_dir,
                    os.path.join(proto_dir, proto_file)], check=True)
    sys.path.insert(0, out_dir)
    return importlib.import_module(proto_file[:-len(".proto")] + "_pb2")


def find(module, name):
    for desc in module.DESCRIPTOR.message_types_by_name.values():
        if desc.name == name or desc.full_name == name:
            return getattr(module, desc.name)
    raise SystemExit("no message " + name)


def main():
    mode, proto_dir, proto_file, name = sys.argv[1:5]
    with tempfile.TemporaryDirectory() as out_dir:
        cls = find(load(proto_dir, proto_file, out_dir), name)
        data = sys.stdin.read().strip()
        if mode == "decode":
            msg = cls()
            msg.ParseFromString(bytes.fromhex(data))
            missing = msg.FindInitializationErrors()
            fields = json_format.MessageToDict(msg, preserving_proto_field_name=True)
            print(json.dumps({"fields": fields, "missing": missing}, sort_keys=True))
        elif mode == "encode":
            msg = cls()
            json_format.Parse(data, msg)
            print(msg.SerializePartialToString().hex())
        else:
            raise SystemExit("mode?")


main()
