/* SPDX-License-Identifier: MIT */
/* Stands for a header a new compiler warns about: included before each
   consumer by headers.NewWarning*, it draws a sign-compare warning. */
static inline int header_with_new_warning(int a, unsigned b) { return a < b; }
