/* Debian's libmdnsd headers include the "config.h" of the library's own
 * build, which the package does not ship. This stands in for it with the two
 * answers those headers ask of it, both true on Linux. */
#define HAVE_NETINET_IN_H 1
#define HAVE_SYS_SOCKET_H 1
