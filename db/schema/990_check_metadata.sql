-- Last: every metadata row, whichever file added it, must name things that exist.
CALL kav_metadata.check_metadata();
