#ifndef SENSING_SENSINGEXPORT_H
#define SENSING_SENSINGEXPORT_H
/* libSensing.so is built with hidden symbols; this marks its interface, the
 * only names that it exports. For C and C++ alike. */

#define SENSING_EXPORT __attribute__((visibility("default")))

#endif
