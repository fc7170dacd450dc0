-- The record of a step's file goes with the step's record (ON DELETE
-- CASCADE), as step 24 now makes it. Step 24 first landed without it; a
-- database upgraded with that first text (db/steps/former.sha256) gets it
-- here, and one that has it already is left as it is.
ALTER TABLE kav_metadata.kav_db_stegfil
  DROP CONSTRAINT kav_db_stegfil_steg_fkey,
  ADD CONSTRAINT kav_db_stegfil_steg_fkey FOREIGN KEY (steg)
    REFERENCES kav_metadata.kav_db_steg ON DELETE CASCADE;
