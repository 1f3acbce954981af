-- SPDX-License-Identifier: MIT
-- A VHDL design whose pin lets go, for the tests of pins that let go: a
-- std_logic pin that is set to 'Z', and a std_logic_vector bus dbus whose bit 2
-- takes 'Z' with the rest of it.
--
-- Schedule in us; the run ends at 140 us (ghdl -r ghdl_letgo --stop-time=140us):
--   d0id_pin  'Z' from the start, '1' at 20, '0' at 40, 'Z' at 60, '0' at 80,
--             'Z' at 100, '1' at 120
--   dbus(2)   as d0id_pin; the bus is "ZZZZ" where the pin is 'Z'
library ieee;
use ieee.std_logic_1164.all;

entity ghdl_letgo is
end entity;

architecture sim of ghdl_letgo is
  signal d0id_pin : std_logic := 'Z';
  signal dbus : std_logic_vector(3 downto 0) := "ZZZZ";
begin
  process
    type levels is array (natural range <>) of std_logic;
    constant schedule : levels(0 to 5) := ('1', '0', 'Z', '0', 'Z', '1');
  begin
    for i in schedule'range loop
      wait for 20 us;
      d0id_pin <= schedule(i);
      if schedule(i) = 'Z' then
        dbus <= "ZZZZ";
      else
        dbus <= '1' & schedule(i) & "10";
      end if;
    end loop;
    wait;
  end process;
end architecture;
