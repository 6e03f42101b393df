#pragma once
// The qvpath tool: answers coordinate, walkability, line and path queries on
// a world folder (see qvworld.h) from the command line, one query per run:
//   DIR cell WX WY                       the scene cell and block of a world point
//   DIR world CX CY                      the world centre of a cell
//   DIR walk CX CY                       the cell's flags and whether one may stand there
//   DIR line X0 Y0 X1 Y1 [--mask M] [--exempt-end]    the line test (mask 255 by default)
//   DIR path X0 Y0 X1 Y1 [--steps N] [--stop-next] [--no-marked] [--mask M]
//                                        a grid path search; prints its points
//   DIR route X0 Y0 X1 Y1                the waypoint route of path.dat between two cells
// Returns the exit status: 0 when answered (a path or route found, a line
// passable), 1 when not or on an error (reported on err), 2 on a usage error.
#include <iosfwd>
#include <string>
#include <vector>

int qvPathMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
