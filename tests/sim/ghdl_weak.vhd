-- SPDX-License-Identifier: MIT
-- Weak levels as GHDL traces them: a pulled-up line that a driver pulls low
-- at times, and a port whose bits mix strong and weak levels.
library ieee;
use ieee.std_logic_1164.all;

entity ghdl_weak is
end entity;

architecture sim of ghdl_weak is
  signal irq : std_logic := 'H';
  signal port_b : std_logic_vector(3 downto 0) := "LLLL";
begin
  process
  begin
    wait for 10 ns;
    irq <= '0';
    port_b <= "H0L1";
    wait for 10 ns;
    irq <= 'H';
    port_b <= "1LHL";
    wait for 10 ns;
    irq <= 'L';
    wait for 10 ns;
    irq <= '1';
    wait;
  end process;
end architecture;
