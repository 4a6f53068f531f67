#!/usr/bin/python3
"""Announces one launcher service by multicast DNS with python3-zeroconf, a
responder this project did not write, until SIGTERM or SIGINT ends it.
Prints "ready" once the service is registered."""
import argparse
import signal
import socket

from zeroconf import IPVersion, ServiceInfo, Zeroconf

SERVICE_TYPE = "_veltar-reaper._tcp.local."


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", required=True, help="the instance name, e.g. Studio-Mac")
    parser.add_argument("--host", required=True, help="the host name, without .local.")
    parser.add_argument("--port", type=int, default=17769)
    parser.add_argument("--address", action="append", required=True, help="an IPv4 address to announce")
    args = parser.parse_args()

    info = ServiceInfo(
        SERVICE_TYPE,
        f"{args.name}.{SERVICE_TYPE}",
        addresses=[socket.inet_aton(address) for address in args.address],
        port=args.port,
        server=f"{args.host}.local.",
        properties={"protocol": "veltar-reaper-launch-1"},
    )
    # Blocked before zeroconf starts its threads, so that only sigwait takes them.
    ending = {signal.SIGTERM, signal.SIGINT}
    signal.pthread_sigmask(signal.SIG_BLOCK, ending)
    zeroconf = Zeroconf(ip_version=IPVersion.V4Only)
    zeroconf.register_service(info)
    print("ready", flush=True)
    try:
        signal.sigwait(ending)
    finally:
        zeroconf.unregister_service(info)
        zeroconf.close()


if __name__ == "__main__":
    main()
