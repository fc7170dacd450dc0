-- Adding ids to a list runs without the server's JIT: the routine's read of
-- a large add compiled for longer than it ran (lister__pakke.liste_sett_inn,
-- db/schema/485). Nothing but the routine changes; the definitions make it.
SELECT 1;
